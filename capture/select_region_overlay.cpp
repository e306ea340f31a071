/*
 * Turns the selection overlay into a blocking call: the screen is grabbed and the overlay created
 * through run_on_ui_thread(), while the caller waits on a future. The overlay fulfils the shared
 * promise when it is destroyed, with a rectangle or an exception, and get() returns the one or
 * throws the other.
 */
#include "capture/select_region_overlay.h"

#include "app/run_on_ui_thread.h"
#include "capture/clock.h"
#include "capture/screen_grabber.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <cmath>

SelectionSources system_selection_sources()
{
    // Static, because SelectionSources holds references that must outlive each selection.
    static const SteadyClock clock;
    static PointerScreenGrabber grabber;
    return SelectionSources{clock, grabber};
}

RegionSelection select_region_overlay(double timeout_sec, int min_size)
{
    return select_region_frozen(timeout_sec, min_size, system_selection_sources()).region;
}

FrozenSelection select_region_frozen(double timeout_sec, int min_size, const SelectionSources& sources)
{
    auto result = std::make_shared<std::promise<FrozenSelection>>();
    std::future<FrozenSelection> done = result->get_future();
    QPointer<SelectionOverlay> overlay;

    run_on_ui_thread([&] {
        // The screen is frozen before the overlay covers it: the capture is cut
        // from this image and so never holds the overlay itself.
        FrozenScreen frozen = sources.grabber.grab();
        overlay = new SelectionOverlay(std::move(frozen), sources.clock, timeout_sec, min_size, result);
        overlay->show_on_screen();
    });

    // Called on the UI thread itself (tests): keep its events flowing here.
    if (overlay && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QEventLoop loop;
        // The overlay's constructor connected its own `destroyed` handler earlier, and handlers
        // run in connection order: the promise is fulfilled before the loop quits, so get() does
        // not block.
        QObject::connect(overlay, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done.get();
}

QImage crop_selection(const FrozenSelection& selection)
{
    const RegionSelection& r = selection.region;
    const qreal ratio = selection.screen.devicePixelRatio();
    const QRect device(std::lround(r.x * ratio), std::lround(r.y * ratio), std::lround(r.w * ratio),
                       std::lround(r.h * ratio));
    QImage cropped = selection.screen.copy(device);
    // copy() keeps the screen's ratio; the result counts plain pixels.
    cropped.setDevicePixelRatio(1.0);
    return cropped;
}
