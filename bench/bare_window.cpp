// Floors for any Qt Widgets program here, shown as one window titled "bare":
//   bare_window          an empty window;
//   bare_window text     one line of text in it (which costs the font set-up);
//   bare_window widgets  the main window's widgets in plain Qt: five buttons
//                        with emoji, a text area and a label.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(720, 520);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "text") {
        new QLabel(QStringLiteral("Ready."), &window);
    } else if (mode == "widgets") {
        auto* column = new QVBoxLayout(&window);
        auto* row = new QHBoxLayout;
        column->addLayout(row);
        for (const QString& text :
             {QStringLiteral("\U0001F50D Select && Simplify"), QStringLiteral("\U0001F4C4 Open Last Summary"),
              QStringLiteral("\u2699\uFE0F Settings"), QStringLiteral("\u274C Exit"),
              QStringLiteral("\U0001F4CC Always on top: ON")})
            row->addWidget(new QPushButton(text, &window));
        column->addWidget(new QPlainTextEdit(&window), 1);
        column->addWidget(new QLabel(QStringLiteral("Ready."), &window));
    }
    window.show();
    return app.exec();
}
