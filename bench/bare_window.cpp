// The floor for any Qt Widgets program here: one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(720, 520);
    window.show();
    return app.exec();
}
