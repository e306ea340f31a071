#pragma once

#include <QImage>

class QScreen;

// A still image of one screen, taken before the selection window covers it.
struct FrozenScreen {
    QImage image; // device pixels, devicePixelRatio set
    QScreen* screen = nullptr; // the screen the selection window covers
};

// Where the selection gets its frozen screen. Tests hand out a fixed image.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // On the UI thread.
    virtual FrozenScreen grab() = 0;
};

// The screen under the mouse pointer (the primary one if the pointer is on none).
class PointerScreenGrabber : public ScreenGrabber {
public:
    FrozenScreen grab() override;
};
