// The floor for any Qt Widgets program here: one empty window; with the
// argument "text", one line of text in it (which costs the font set-up).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(720, 520);
    if (argc > 1 && qstrcmp(argv[1], "text") == 0)
        new QLabel(QStringLiteral("Ready."), &window);
    window.show();
    return app.exec();
}
