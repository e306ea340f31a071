#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The font family of every window's text; Qt falls back to the system's sans
// serif where it is not installed.
inline const QString kUiFontFamily = QStringLiteral("Segoe UI");

// Paints `widget`'s background (window and text areas) in `background` and,
// when given, its text in `foreground`.
void set_colours(QWidget* widget, const QColor& background, const QColor& foreground = QColor());
