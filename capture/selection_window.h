#pragma once

#include "capture/screen_grabber.h"
#include "capture/selection_record.h"
#include "capture/selection_result.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class QTimer;

// A confirmed rectangle together with the frozen screen it was drawn on.
struct FrozenSelection {
    RegionSelection region;
    QImage screen; // device pixels, devicePixelRatio set
};

inline constexpr auto kSelectionWindowTitle = "Quillmere selection";
inline constexpr int kSelectionTickMs = 150;

// The full-screen selection window. It shows the frozen screen darkened as a
// black layer at 25 % opacity would, and the user drags a rectangle on it.
// When the selection ends the window hides and deletes itself; `done` is
// called exactly once, after the native window is gone: with the rectangle
// and its frozen screen, or with the error of selection_error().
class SelectionWindow : public QWidget {
    Q_OBJECT

public:
    SelectionWindow(FrozenScreen frozen, const Clock& clock, double timeout_sec, int min_size,
                    std::function<void(std::optional<FrozenSelection>, std::exception_ptr)> done);

    // Full screen on the frozen screen, on top, with the keyboard focus.
    void show_on_screen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the window hands over when it is destroyed.
    struct Outcome {
        SelectionEnd end = SelectionEnd::Open;
        RegionSelection region;
        QImage screen;
    };

    void redraw_rectangle(const std::optional<SelectionRecord::Drawn>& before);
    void finish();
    // Keeps the hint clear of the drawn rectangle.
    void place_hint();

    const Clock& clock_;
    SelectionRecord record_;
    QImage screen_;
    QPixmap dimmed_;
    QTimer* tick_ = nullptr;
    std::shared_ptr<Outcome> outcome_;
    bool finished_ = false;
    QSize hint_size_;
    std::optional<QRect> hint_rect_;
};
