#pragma once

#include "overlay/window_style.h"

#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// `at` as a window position: each coordinate cut toward zero to a whole
// number. Values beyond the int range are held at its ends and NaN counts as
// 0, so no input is undefined.
QPoint overlay_position(QPointF at);

// The floating result window: borderless, always on top, a top-level child of
// `parent`, showing `content` with Copy, the Ghost-mode switch and Close.
// Built complete and placed at overlay_position(at); the caller shows it.
// Closing it (Close, replacement, the window manager) ends the re-assert timer,
// hides it at once and deletes it once control is back in the event loop.
class ResultOverlay : public QWidget {
    Q_OBJECT

public:
    ResultOverlay(const QString& content, QPointF at, QWidget* parent);

    // Puts exactly the content on the clipboard, whatever the text area shows;
    // while writing, what has arrived so far: about_to_copy() goes first, for
    // whoever holds text not added yet.
    void copy_to_clipboard();
    // While the explanation is still being written the header says so.
    void set_writing(bool writing);
    bool is_writing() const { return writing_; }
    // Adds text at the end, as it arrives; the view follows the end unless
    // the reader has scrolled back.
    void append_text(const QString& text);
    // The finished explanation: what has been written stays on screen as it is
    // and the rest is added; a different text replaces it.
    void set_content(const QString& content);
    void toggle_ghost_mode();

    // False once the window has been closed (it is deleted shortly after).
    bool is_open() const { return !closed_; }
    bool is_ghost() const { return is_ghost_; }
    const QString& content() const { return content_; }
    NativeHandle native_handle() const { return native_handle_; }

signals:
    // Copy was asked for: text that has arrived and waits is to be added now.
    void about_to_copy();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString content_;
    bool is_ghost_ = false;
    NativeHandle native_handle_ = 0;
    bool closed_ = false;
    bool writing_ = false;
    QPlainTextEdit* text_ = nullptr;
    QLabel* writing_label_ = nullptr;
    QPushButton* ghost_button_ = nullptr;
};
