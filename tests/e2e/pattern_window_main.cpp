// A window with a fixed, known look for capture tests and benchmarks, as a
// program of its own:
//   pattern_window X Y W H [white|flat|blocks|text]
// (pattern_window_arguments() writes these; blocks when the look is left out).

#include "pattern_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    static const QStringList looks = {QStringLiteral("white"), QStringLiteral("flat"), QStringLiteral("blocks"),
                                      QStringLiteral("text")};
    const qsizetype look = args.size() > 5 ? looks.indexOf(args[5]) : looks.indexOf(QStringLiteral("blocks"));
    if (look < 0)
        return 2;
    PatternWindow window(PatternLook(look), {},
                         QRect(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt()));
    window.show();
    return app.exec();
}
