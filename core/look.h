#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The font of every window's text, `point_size` points: Segoe UI on Windows,
// elsewhere the desktop's own family. A family that is not installed would
// cost a search for a fall-back before the first window can show.
QFont ui_font(int point_size);

// Paints `widget`'s background (window and text areas) in `background` and,
// when given, its text in `foreground`.
void set_colours(QWidget* widget, const QColor& background, const QColor& foreground = QColor());
