/*
 * Runs one selection without blocking: select() freezes the screen, opens a SelectionWindow on the
 * frozen picture and returns, and the outcome reaches the caller's callback later through the
 * event loop. A failed or blank grab travels the same way as a confirmed rectangle, carried as an
 * exception_ptr. crop_selection() then cuts the rectangle out of the frozen picture.
 */
#include "capture/screen_source.h"

#include "capture/blank_grab.h"
#include "capture/capture_texts.h"
#include "capture/clock.h"
#include "capture/screen_grabber.h"

#include <QCoreApplication>

#include <cmath>

SelectionSources system_selection_sources()
{
    static const SteadyClock clock;
    return SelectionSources{clock, system_screen_grabber()};
}

SelectionScreenSource::SelectionScreenSource(SelectionSources sources, double timeout_sec, int min_size)
    : sources_(sources)
    , timeout_sec_(timeout_sec)
    , min_size_(min_size)
{
}

void SelectionScreenSource::select(SelectionDone done)
{
    // Copies `done`, so the queued call needs nothing from this object; queuing also keeps a grab
    // that fails inside select() from calling back before it returns.
    const auto later = [done](SelectionOutcome outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, outcome = std::move(outcome)] { done(outcome); },
            Qt::QueuedConnection);
    };
    try {
        // The screen is frozen before the window covers it: the capture is cut
        // from this image and so never holds the window itself.
        FrozenScreen frozen = sources_.grabber.grab();
        // Never save and send a picture of nothing.
        if (blank_grab(frozen.image))
            throw QuillmereError(user_text::kEmptyGrab);
        auto* window = new SelectionWindow(std::move(frozen), sources_.clock, timeout_sec_, min_size_,
                                           [later](std::optional<FrozenSelection> selection, std::exception_ptr error) {
                                               later(SelectionOutcome{std::move(selection), error});
                                           });
        window->show_on_screen();
    } catch (...) {
        later(SelectionOutcome{std::nullopt, std::current_exception()});
    }
}

QImage crop_selection(const FrozenSelection& selection)
{
    const RegionSelection& r = selection.region;
    const qreal ratio = selection.screen.devicePixelRatio();
    // Logical to device pixels, rounded: at a ratio of 1.5 a width of 101 gives 151.5 and so 152.
    const QRect device(std::lround(r.x * ratio), std::lround(r.y * ratio), std::lround(r.w * ratio),
                       std::lround(r.h * ratio));
    QImage cropped = selection.screen.copy(device);
    cropped.setDevicePixelRatio(1.0);
    return cropped;
}
