/*
 * Lets the style draw a checkable push button without telling it that the button is checked.
 */
#include "core/switch_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

SwitchButton::SwitchButton(const QString& text, bool on, QWidget* parent)
    : QPushButton(text, parent)
{
    setCheckable(true);
    setChecked(on);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // A style may paint State_On as pressed in; only a real press should look so.
    option.state &= ~QStyle::State_On;
    if (!isDown())
        option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButton, option);
}
