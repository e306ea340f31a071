/*
 * Limits the number of lines first, then each line's length, and adds wrap points last, so the
 * inserted spaces never count towards the length limit.
 */
#include "core/text_bounds.h"

namespace {
const QString kEllipsis = QStringLiteral("\u2026");

// `line` cut to `length` characters (never inside a surrogate pair), marked.
QString cut_line(const QString& line, qsizetype length)
{
    if (line.size() <= length)
        return line;
    // With `length` 160, a high surrogate at index 159 would lose its partner, so 159 characters
    // are kept.
    if (line.at(length - 1).isHighSurrogate())
        --length;
    return line.left(length) + kEllipsis;
}

// A zero-width space after every kBoxWordLength characters without a blank.
QString breakable(const QString& line)
{
    QString out;
    int run = 0;
    for (const QChar c : line) {
        run = c.isSpace() ? 0 : run + 1;
        // The 81st character in a row gets the space before it and counts as 1 of the next run; a
        // low surrogate passes, leaving its pair whole.
        if (run > kBoxWordLength && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}
} // namespace

QStringList first_lines(const QString& text, int max_lines)
{
    QStringList lines;
    qsizetype start = 0;
    while (lines.size() < max_lines) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            lines << text.mid(start);
            return lines;
        }
        lines << text.mid(start, end - start);
        start = end + 1;
    }
    if (!lines.isEmpty())
        lines.last() += kEllipsis;
    return lines;
}

BoxText box_text(const QString& text)
{
    BoxText box;
    QStringList lines = first_lines(text, kBoxLines);
    // Eight lines may be the whole text; an eighth line break means that more followed.
    box.cut = lines.size() == kBoxLines && text.count(QLatin1Char('\n')) >= kBoxLines;
    for (QString& line : lines) {
        box.cut = box.cut || line.size() > kBoxLineLength;
        line = breakable(cut_line(line, kBoxLineLength));
    }
    box.shown = lines.join(QLatin1Char('\n'));
    return box;
}
