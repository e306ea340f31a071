/*
 * Paints a window with one of four fixed looks, so that a capture of it has known content. Each
 * paint fills the whole window white, then hands the marks rectangle to the function for the
 * chosen look; without marks that rectangle is the window's current one.
 * pattern_window_arguments() puts the same choice into command-line words for the separate
 * program.
 */
#include "pattern_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

void paint_flat(QPainter& p, const QRect& marks)
{
    // Half the width and half the height, so the block covers the top left quarter of the marks.
    p.fillRect(QRect(marks.topLeft(), marks.size() / 2), QColor(0xd0, 0x20, 0x20));
}

void paint_blocks(QPainter& p, const QRect& marks)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    // Six blocks in a row, narrower when the marks are.
    const int side = std::clamp((marks.width() - 20) / 6 - 10, 10, 90);
    // Marks 600 wide give (600 - 20) / 6 - 10 = 86 for a side, and blocks 96 apart. The clamp
    // stops wide marks at 90 and keeps narrow ones at 10. The text below starts 20 under the
    // blocks.
    for (int i = 0; i < 6; ++i)
        p.fillRect(marks.x() + 20 + i * (side + 10), marks.y() + 20, side, side, colours[i]);
    QFont font = p.font();
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(marks.adjusted(20, side + 40, -20, -20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Quillmere reads the text under the rectangle. 0123456789 "
                              "The quick brown fox jumps over the lazy dog."));
}

void paint_text(QPainter& p, const QRect& marks)
{
    static const QString words =
        QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
                       "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco "
                       "laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in "
                       "voluptate velit esse cillum dolore eu fugiat nulla pariatur. 42 3.14159 2025-01-31 ");
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    // The rows are several times the length of the words and run past the right edge; the clip
    // keeps them inside the marks.
    p.setClipRect(marks);
    const int line = 18;
    int row = 0;
    // A row is drawn only if it ends above the lower edge: marks 100 high from y = 0 get rows at
    // 8, 26, 44, 62 and 80. The text's y is its baseline, hence the 14 added below.
    for (int y = marks.y() + 8; y + line < marks.bottom() + 1; y += line, ++row) {
        // Shift each line so that no two rows are alike.
        const QString text = words.mid(row * 7 % words.size()) + words + words + words;
        p.drawText(QPoint(marks.x() + 10, y + 14), text);
    }
}

} // namespace

PatternWindow::PatternWindow(PatternLook look, const QRect& marks, const QRect& geometry)
    : look_(look)
    , marks_(marks)
{
    setWindowTitle(kPatternWindowTitle);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Tells Qt not to clear the background first, so paintEvent() must cover every pixel, which
    // its white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(geometry.isEmpty() ? QGuiApplication::primaryScreen()->geometry() : geometry);
}

QRect PatternWindow::marks() const
{
    return marks_.isEmpty() ? rect() : marks_;
}

void PatternWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    switch (look_) {
    case PatternLook::White: break;
    case PatternLook::Flat: paint_flat(p, marks()); break;
    case PatternLook::Blocks: paint_blocks(p, marks()); break;
    case PatternLook::Text: paint_text(p, marks()); break;
    }
}

QStringList pattern_window_arguments(const QRect& geometry, PatternLook look)
{
    static const char* const names[] = {"white", "flat", "blocks", "text"};
    // The look's value is the index, so the names must stay in the order of PatternLook.
    return {QString::number(geometry.x()), QString::number(geometry.y()), QString::number(geometry.width()),
            QString::number(geometry.height()), QString::fromLatin1(names[int(look)])};
}
