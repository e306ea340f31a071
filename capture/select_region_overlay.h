#pragma once

#include "capture/region_selection.h"
#include "capture/selection_overlay.h"

class Clock;
class ScreenGrabber;

// Where a selection takes its time and its frozen screen from.
struct SelectionSources {
    const Clock& clock;
    ScreenGrabber& grabber;
};

// The steady clock and the screen under the mouse pointer.
SelectionSources system_selection_sources();

// Lets the user drag a rectangle on a full-screen overlay and confirm it with
// Enter. Blocks the calling (job) thread until the overlay has ended; the
// overlay lives on the UI thread. Fails with SelectionCancelled after Escape
// and SelectionTimeout when nothing was confirmed in time or the overlay was
// closed. On every way out the overlay window is gone.
RegionSelection select_region_overlay(double timeout_sec = 25, int min_size = 10);

// The same, also handing back the frozen screen the rectangle was drawn on.
FrozenSelection select_region_frozen(double timeout_sec, int min_size, const SelectionSources& sources);

// The confirmed rectangle cut from the frozen screen, at device pixels: at a
// device-pixel ratio of 1 exactly w x h.
QImage crop_selection(const FrozenSelection& selection);
