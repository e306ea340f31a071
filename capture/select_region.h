#pragma once

#include "capture/selection_result.h"
#include "capture/selection_window.h"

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

// Lets the user drag a rectangle on a full-screen selection window and confirm
// it with Enter; hands back the rectangle with the frozen screen it was drawn
// on. Blocks the calling (job) thread until the window has ended; the window
// lives on the UI thread. Fails with SelectionCancelled after Escape and
// SelectionTimeout when nothing was confirmed in time or the window was
// closed, and with QuillmereError when the grab failed or came back empty
// (blank_grab). On every way out the window is gone.
FrozenSelection select_region(double timeout_sec, int min_size, const SelectionSources& sources);

// The confirmed rectangle cut from the frozen screen, at device pixels: at a
// device-pixel ratio of 1 exactly w x h.
QImage crop_selection(const FrozenSelection& selection);
