/*
 * Chooses the text font by platform and recolours a widget through a copy of its own palette, so
 * roles not set here keep their colours.
 */
#include "core/look.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

QFont ui_font(int point_size)
{
#ifdef Q_OS_WIN
    return QFont(QStringLiteral("Segoe UI"), point_size);
#else
    QFont font = QGuiApplication::font();
    font.setPointSize(point_size);
    return font;
#endif
}

void set_colours(QWidget* widget, const QColor& background, const QColor& foreground)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    // The default argument is an invalid colour, which leaves the text colours as they were.
    if (foreground.isValid()) {
        palette.setColor(QPalette::WindowText, foreground);
        palette.setColor(QPalette::Text, foreground);
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
