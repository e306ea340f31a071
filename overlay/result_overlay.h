#pragma once

#include "overlay/window_style.h"

#include <QEvent>
#include <QPoint>
#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The "<<toggle_ghost>>" virtual event: sent to an overlay, it switches its
// Ghost-mode (on_toggle_event).
QEvent::Type toggle_ghost_event_type();

// (x, y) as a window position: each cut toward zero to a whole number. Values
// beyond the int range are held at its ends and NaN counts as 0, so no input
// is undefined.
QPoint overlay_position(double x, double y);

// The floating result window: borderless, always on top, a top-level child of
// `parent`, showing `content` with Copy, the Ghost-mode switch and Close.
// Built complete and placed at (x, y); the caller shows it.
class ResultOverlay : public QWidget {
    Q_OBJECT

public:
    ResultOverlay(const QString& content, double x, double y, QWidget* parent);

    void copy_to_clip();
    void toggle_mode();
    // Cancels the re-assert timer, hides the window at once and deletes it
    // once control is back in the event loop (safe from its own handlers).
    void safe_close();
    void on_toggle_event(QEvent* event = nullptr);

    // False once the window has been closed (it is deleted shortly after).
    bool is_open() const { return !closed_; }
    bool is_ghost() const { return is_ghost_; }
    const QString& content() const { return content_; }
    NativeHandle hwnd() const { return hwnd_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString content_;
    bool is_ghost_ = false;
    NativeHandle hwnd_ = 0;
    bool closed_ = false;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* ghost_button_ = nullptr;
};
