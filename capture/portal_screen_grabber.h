#pragma once

#include "capture/screen_grabber.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>

// The part of a picture of the whole desktop that shows `screen`. `desktop`
// is the bounding box of all screens and `screen` one of them, in the window
// system's pixels (X root coordinates under XWayland). The picture may be
// finer than those pixels (a compositor scale above XWayland's 1); it is then
// cut at its own resolution. A picture whose shape is not the desktop's fits
// only a desktop of one screen, as a whole. Null when it does not fit
// (`error` says why).
QImage screen_from_desktop(const QImage& picture, const QRect& desktop, const QRect& screen, QString* error);

// Wayland: the whole desktop from the desktop's Screenshot portal, cut to the
// screen under the pointer, in device pixels with the devicePixelRatio set.
// Waits for the portal in a local event loop that takes no user input.
class PortalScreenGrabber : public ScreenGrabber {
public:
    explicit PortalScreenGrabber(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000))
        : deadline_(deadline)
    {
    }
    FrozenScreen grab() override;

private:
    std::chrono::milliseconds deadline_;
};
