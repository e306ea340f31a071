#include "capture/select_region.h"

#include "capture/blank_grab.h"
#include "capture/capture_texts.h"
#include "capture/clock.h"
#include "capture/screen_grabber.h"
#include "core/run_on_ui_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <cmath>

SelectionSources system_selection_sources()
{
    static const SteadyClock clock;
    return SelectionSources{clock, system_screen_grabber()};
}

FrozenSelection select_region(double timeout_sec, int min_size, const SelectionSources& sources)
{
    auto result = std::make_shared<std::promise<FrozenSelection>>();
    std::future<FrozenSelection> done = result->get_future();
    QPointer<SelectionWindow> window;

    run_on_ui_thread([&] {
        // The screen is frozen before the window covers it: the capture is cut
        // from this image and so never holds the window itself.
        FrozenScreen frozen = sources.grabber.grab();
        // Never save and send a picture of nothing.
        if (blank_grab(frozen.image))
            throw QuillmereError(user_text::kEmptyGrab);
        window = new SelectionWindow(std::move(frozen), sources.clock, timeout_sec, min_size, result);
        window->show_on_screen();
    });

    // Called on the UI thread itself (tests): keep its events flowing here. The
    // thread is tested first: on a job thread the window belongs to the UI
    // thread, which may be deleting it, so the pointer is not read here.
    if (QThread::currentThread() == QCoreApplication::instance()->thread() && window) {
        QEventLoop loop;
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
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
    cropped.setDevicePixelRatio(1.0);
    return cropped;
}
