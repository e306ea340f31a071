#pragma once

#include <QImage>
#include <QString>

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

// A Wayland desktop: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland. The
// program runs there through XWayland, whose screen grabs come back black.
bool wayland_session(const QString& wayland_display, const QString& session_type);

// The one place the platform's grabber is chosen: on a Wayland desktop the
// Screenshot portal's picture (PortalScreenGrabber), elsewhere the screen
// itself (PointerScreenGrabber).
ScreenGrabber& system_screen_grabber();
