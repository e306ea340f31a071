/*
 * Captures one screen by asking the screenshot portal for a picture of the desktop and cutting out
 * the screen under the pointer. The portal answers by signal, so grab() runs a local event loop
 * until a picture or an error arrives. It then joins the rectangles of the screens into one box
 * and lets screen_from_desktop do the cutting; an error text from either step becomes a
 * QuillmereError.
 */
#include "capture/portal_screen_grabber.h"

#include "capture/screenshot_portal.h"
#include "core/error.h"

#include <QCursor>
#include <QDBusConnection>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// A screen's rectangle in the window system's pixels.
QRect native_rect(const QScreen* screen)
{
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(std::lround(g.x() * ratio), std::lround(g.y() * ratio), std::lround(g.width() * ratio),
                 std::lround(g.height() * ratio));
}

} // namespace

QImage screen_from_desktop(const QImage& picture, const QRect& desktop, const QRect& screen, QString* error)
{
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("The screenshot portal's picture (%1 x %2) does not fit the desktop (%3 x %4): %5")
                     .arg(picture.width())
                     .arg(picture.height())
                     .arg(desktop.width())
                     .arg(desktop.height())
                     .arg(why);
        return QImage();
    };
    // An empty desktop has to be turned away here, because its width is a divisor below.
    if (picture.isNull() || desktop.isEmpty() || !desktop.contains(screen))
        return fail(QStringLiteral("no picture or no screen."));
    const double sx = double(picture.width()) / desktop.width();
    // The same scale both ways, to within a pixel of rounding.
    if (std::abs(sx * desktop.height() - picture.height()) > 1.0) {
        if (screen == desktop)
            return picture;
        return fail(QStringLiteral("its shape is not the desktop's."));
    }
    // Positions count from the desktop box's corner, which need not be 0,0. With a 3840 x 1080
    // desktop and a 7680 x 2160 picture sx is 2, so a 1920 x 1080 screen at x 1920 is cut at
    // 3840,0 with size 3840 x 2160.
    const QRect cut(std::lround((screen.x() - desktop.x()) * sx), std::lround((screen.y() - desktop.y()) * sx),
                    std::lround(screen.width() * sx), std::lround(screen.height() * sx));
    // Rounding can push the cut a pixel past the edge, and copy() would fill that part instead of
    // trimming it.
    return picture.copy(cut.intersected(picture.rect()));
}

FrozenScreen PortalScreenGrabber::grab()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        throw QuillmereError("Could not capture the screen: no screen found.");

    TimerDeadline deadline;
    ScreenshotPortal portal(QDBusConnection::sessionBus(), deadline);
    QEventLoop loop;
    QImage desktop_picture;
    QString error;
    QObject::connect(&portal, &ScreenshotPortal::taken, &loop, [&](const QImage& picture) {
        desktop_picture = picture;
        loop.quit();
    });
    QObject::connect(&portal, &ScreenshotPortal::failed, &loop, [&](const QString& message) {
        error = message;
        loop.quit();
    });
    // An answer that comes during request() calls quit() on a loop that is not running, which has
    // no effect. The busy() test keeps exec() from then waiting for another one.
    portal.request(deadline_);
    // Clicks and keys wait until the picture is there; painting goes on.
    if (portal.busy())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!error.isEmpty())
        throw QuillmereError(error);

    QRect desktop;
    for (const QScreen* s : QGuiApplication::screens())
        desktop |= native_rect(s);
    QImage image = screen_from_desktop(desktop_picture, desktop, native_rect(screen), &error);
    if (image.isNull())
        throw QuillmereError(error);
    image = std::move(image).convertToFormat(QImage::Format_RGB32);
    // Taken from the picture itself: 3840 pixels across a screen 1920 wide give 2.
    image.setDevicePixelRatio(qreal(image.width()) / screen->geometry().width());
    return FrozenScreen{std::move(image), screen};
}
