/*
 * Paints the label's text itself, as a few left-aligned lines each elided to the current width;
 * the size hints count the same lines, so the height follows the text and the width does not.
 */
#include "app/status_line.h"

#include "core/text_bounds.h"

#include <QPainter>
#include <QStyle>

StatusLine::StatusLine(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets the layout size the label without regard to its width hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize StatusLine::sizeHint() const
{
    const int lines = int(first_lines(text(), kStatusLines).size());
    const QMargins m = contentsMargins();
    // Width is the margins alone; with no margins and a line spacing of 16, three lines ask for a
    // height of 48.
    return {m.left() + m.right(), lines * fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

QSize StatusLine::minimumSizeHint() const
{
    return sizeHint();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QStringList lines = first_lines(text(), kStatusLines);
    const int line_height = fontMetrics().lineSpacing();
    // Centred as a block, like the label's own vertical centring.
    int y = area.top() + (area.height() - int(lines.size()) * line_height) / 2;
    painter.setPen(palette().color(foregroundRole()));
    for (const QString& line : lines) {
        // No screen is a thousand characters wide; eliding more would only cost time.
        const QString shown = fontMetrics().elidedText(line.left(1000), Qt::ElideRight, area.width());
        painter.drawText(QRect(area.left(), y, area.width(), line_height), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += line_height;
    }
}
