// A window with a fixed, known look for capture tests and benchmarks:
//   pattern_window X Y W H [text]
// "Quillmere pattern" at (X, Y), W x H, frameless. Without "text": solid colour
// blocks and large text; with "text": a page of dense small text, as a
// document or web page on screen would be.

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class PatternWindow : public QWidget {
public:
    explicit PatternWindow(bool dense_text)
        : dense_text_(dense_text)
    {
        setWindowTitle(QStringLiteral("Quillmere pattern"));
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (dense_text_)
            paint_page(p);
        else
            paint_blocks(p);
    }

private:
    void paint_blocks(QPainter& p)
    {
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
        const int side = 90;
        for (int i = 0; i < 6; ++i)
            p.fillRect(20 + i * (side + 10), 20, side, side, colours[i]);
        QFont font = p.font();
        font.setPixelSize(44);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(20, 130, width() - 40, height() - 150), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("Quillmere reads the text under the rectangle. 0123456789 "
                                  "The quick brown fox jumps over the lazy dog."));
    }

    void paint_page(QPainter& p)
    {
        static const QString words = QStringLiteral(
            "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
            "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco "
            "laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in "
            "voluptate velit esse cillum dolore eu fugiat nulla pariatur. 42 3.14159 2025-01-31 ");
        QFont font = p.font();
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(QColor(0x20, 0x20, 0x20));
        const int line = 18;
        int row = 0;
        for (int y = 8; y + line < height(); y += line, ++row) {
            // Shift each line so that no two rows are alike.
            const QString text = words.mid(row * 7 % words.size()) + words + words + words;
            p.drawText(QPoint(10, y + 14), text);
        }
    }

    bool dense_text_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    PatternWindow window(args.size() > 5 && args[5] == QLatin1String("text"));
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    return app.exec();
}
