#pragma once

#include <QLabel>

// The main window's status line. It shows at most kStatusLines lines of the
// message, each elided to its own width, and never asks for more room than
// one line of text wide: a long message cannot widen the window. text() keeps
// the whole message.
class StatusLine : public QLabel {
public:
    static constexpr int kStatusLines = 3;

    explicit StatusLine(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
