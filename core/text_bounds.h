#pragma once

// Bounds for texts of unknown size shown in small places: the status line, a
// message box, a line on standard output. The whole text stays available
// where there is room for it (the box's detailed text).

#include <QString>
#include <QStringList>

// At most `max_lines` lines of `text`; when more follow, the last kept line
// ends with an ellipsis.
QStringList first_lines(const QString& text, int max_lines);

// What a message box shows of `text`: at most kBoxLines lines of at most
// kBoxLineLength characters each, and a place to wrap in every kBoxWordLength
// characters of a long word (a zero-width space), so the box can wrap it.
// `cut` tells whether anything was left out, in which case the box offers the
// whole text as its detailed text.
struct BoxText {
    QString shown;
    bool cut = false;
};
inline constexpr int kBoxLines = 8;
inline constexpr int kBoxLineLength = 160;
inline constexpr int kBoxWordLength = 80;
BoxText box_text(const QString& text);
