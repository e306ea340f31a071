/*
 * Picks the grabber that suits the session and implements the one that reads the screen through
 * Qt. Without QM_HAVE_PORTAL the environment is not consulted and the Qt grabber is the only
 * choice.
 */
#include "capture/screen_grabber.h"

#include "core/error.h"

#ifdef QM_HAVE_PORTAL
#include "capture/portal_screen_grabber.h"
#endif

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

bool wayland_session(const QString& wayland_display, const QString& session_type)
{
    // Either sign is enough, and an unset variable arrives as an empty string.
    return !wayland_display.isEmpty() || session_type.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

// Each grabber is built on first use and then kept, so the returned reference outlives the call.
ScreenGrabber& system_screen_grabber()
{
#ifdef QM_HAVE_PORTAL
    if (wayland_session(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"))) {
        static PortalScreenGrabber portal;
        return portal;
    }
#endif
    static PointerScreenGrabber screen;
    return screen;
}

FrozenScreen PointerScreenGrabber::grab()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        throw QuillmereError("Could not capture the screen: no screen found.");

    // Window 0 is the whole of this screen, wherever it lies on the desktop.
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull())
        throw QuillmereError("Could not capture the screen " + screen->name() + ": the system returned no image.");
    // toImage() carries over the pixmap's devicePixelRatio, which FrozenScreen promises.
    return FrozenScreen{shot.toImage(), screen};
}
