#pragma once

#include <QPushButton>

// An on/off switch: checkable, so assistive technology announces it with its
// state, yet drawn as a plain button whatever the state, since its label
// already says ON or OFF.
class SwitchButton : public QPushButton {
    Q_OBJECT

public:
    SwitchButton(const QString& text, bool on, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
