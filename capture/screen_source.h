#pragma once

#include "capture/selection_result.h"
#include "capture/selection_window.h"

#include <exception>
#include <functional>
#include <optional>

class Clock;
class ScreenGrabber;

// How long the user has to confirm a rectangle, and its smallest side.
inline constexpr double kSelectionTimeoutSec = 25;
inline constexpr int kMinSelectionSize = 10;

// Where a selection takes its time and its frozen screen from.
struct SelectionSources {
    const Clock& clock;
    ScreenGrabber& grabber;
};

// The steady clock and the platform's screen grabber (system_screen_grabber).
SelectionSources system_selection_sources();

// How a selection ended: the rectangle with the frozen screen it was drawn
// on, or why there is none: SelectionCancelled after Escape, SelectionTimeout
// when nothing was confirmed in time or the window was closed, QuillmereError
// when the grab failed or came back empty (blank_grab).
struct SelectionOutcome {
    std::optional<FrozenSelection> selection;
    std::exception_ptr error; // set exactly when `selection` is not
};
using SelectionDone = std::function<void(const SelectionOutcome&)>;

// Where a job takes its region from. Tests hand in one that answers at once.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // On the UI thread; returns at once. `done` is called exactly once, on the
    // UI thread, after select() has returned and after any window it showed
    // is gone. Nobody waits for it.
    virtual void select(SelectionDone done) = 0;
};

// The real one: freezes the screen, then lets the user drag a rectangle on a
// full-screen selection window and confirm it with Enter.
class SelectionScreenSource : public ScreenSource {
public:
    explicit SelectionScreenSource(SelectionSources sources, double timeout_sec = kSelectionTimeoutSec,
                                   int min_size = kMinSelectionSize);
    void select(SelectionDone done) override;

private:
    SelectionSources sources_;
    double timeout_sec_;
    int min_size_;
};

// The confirmed rectangle cut from the frozen screen, at device pixels: at a
// device-pixel ratio of 1 exactly w x h.
QImage crop_selection(const FrozenSelection& selection);
