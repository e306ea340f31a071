#include "core/look.h"

#include <QPalette>
#include <QWidget>

void set_colours(QWidget* widget, const QColor& background, const QColor& foreground)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    if (foreground.isValid()) {
        palette.setColor(QPalette::WindowText, foreground);
        palette.setColor(QPalette::Text, foreground);
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
