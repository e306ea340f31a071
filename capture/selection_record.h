#pragma once

#include "capture/selection_result.h"

#include <QPoint>

#include <exception>
#include <optional>

// How a selection ended; Open while it runs.
enum class SelectionEnd { Open, Confirmed, Cancelled, TimedOut, Closed };

// The rules of one selection, apart from any widget: the corners the mouse set,
// the rectangle on screen, and which of Enter, Escape, the time-out or a close
// from outside came first. Once ended, every handler does nothing.
class SelectionRecord {
public:
    // The rectangle on screen, from the first corner to the last drag position.
    struct Drawn {
        QPoint first;
        QPoint second;
    };

    // `start` on the same clock that later feeds tick().
    SelectionRecord(double start, double timeout_sec, int min_size);

    void press(QPoint at);
    void drag(QPoint at);
    void release(QPoint at);
    // Enter: accepted (and ended) when all corners are set and both sides are
    // at least min_size; a refusal changes nothing.
    bool confirm();
    // Escape, in every state.
    void cancel();
    // The periodic check: ends the selection once more than timeout_sec have
    // passed since start. Returns true when it ended it.
    bool tick(double now);
    // The window went in some other way.
    void close();

    SelectionEnd end() const { return end_; }
    bool ended() const { return end_ != SelectionEnd::Open; }
    const std::optional<Drawn>& drawn() const { return rect_; }

    // The confirmed rectangle; `surface_origin` is the drawing surface's
    // top-left corner on the screen. Only valid after a confirm.
    RegionSelection result(QPoint surface_origin) const;

private:
    double start_;
    double timeout_sec_;
    int min_size_;
    std::optional<int> x1_, y1_, x2_, y2_;
    std::optional<Drawn> rect_;
    SelectionEnd end_ = SelectionEnd::Open;
};

// The error a selection that ended without a rectangle fails with.
std::exception_ptr selection_error(SelectionEnd end);
