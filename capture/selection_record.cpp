/*
 * Tracks one rectangle selection as plain state. Mouse positions set an anchor corner and a moving
 * one, and the first ending to arrive locks both. The owner then asks for result() after a
 * confirm, or for the exception that selection_error() builds for another ending.
 */
#include "capture/selection_record.h"

#include "capture/capture_texts.h"

#include <algorithm>
#include <cstdlib>

SelectionRecord::SelectionRecord(double start, double timeout_sec, int min_size)
    : start_(start)
    , timeout_sec_(timeout_sec)
    , min_size_(min_size)
{
}

void SelectionRecord::press(QPoint at)
{
    if (ended())
        return;
    x1_ = x2_ = at.x();
    y1_ = y2_ = at.y();
    rect_ = Drawn{at, at};
}

void SelectionRecord::drag(QPoint at)
{
    if (ended())
        return;
    // Without an earlier press no rectangle appears, and confirm() refuses because the first
    // corner is unset.
    x2_ = at.x();
    y2_ = at.y();
    if (x1_ && y1_)
        rect_ = Drawn{QPoint(*x1_, *y1_), at};
}

void SelectionRecord::release(QPoint at)
{
    // The record takes the release position; the screen keeps the last drag.
    if (ended())
        return;
    x2_ = at.x();
    y2_ = at.y();
}

bool SelectionRecord::confirm()
{
    if (ended() || !x1_ || !y1_ || !x2_ || !y2_)
        return false;
    if (std::abs(*x2_ - *x1_) < min_size_ || std::abs(*y2_ - *y1_) < min_size_)
        return false;
    end_ = SelectionEnd::Confirmed;
    return true;
}

void SelectionRecord::cancel()
{
    if (!ended())
        end_ = SelectionEnd::Cancelled;
}

bool SelectionRecord::tick(double now)
{
    // Strictly more: with start 100 and a limit of 30, a time of 130 still runs and 130.1 ends it.
    if (ended() || !(now - start_ > timeout_sec_))
        return false;
    end_ = SelectionEnd::TimedOut;
    return true;
}

void SelectionRecord::close()
{
    if (!ended())
        end_ = SelectionEnd::Closed;
}

RegionSelection SelectionRecord::result(QPoint surface_origin) const
{
    // The corners are read unchecked because confirm() tested them. A drag from (50, 80) to (20,
    // 100) gives x 20, y 80, w 30, h 20.
    RegionSelection r;
    r.x = std::min(*x1_, *x2_);
    r.y = std::min(*y1_, *y2_);
    r.w = std::abs(*x2_ - *x1_);
    r.h = std::abs(*y2_ - *y1_);
    r.screen_pos = surface_origin + QPoint(r.x, r.y);
    return r;
}

std::exception_ptr selection_error(SelectionEnd end)
{
    switch (end) {
    case SelectionEnd::Cancelled: return std::make_exception_ptr(SelectionCancelled(user_text::kCancelled));
    case SelectionEnd::TimedOut: return std::make_exception_ptr(SelectionTimeout(user_text::kSelectionTimedOut));
    default: return std::make_exception_ptr(SelectionTimeout(user_text::kNoSelection));
    }
}
