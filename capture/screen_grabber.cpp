#include "capture/screen_grabber.h"

#include "core/error.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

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
    return FrozenScreen{shot.toImage(), screen};
}
