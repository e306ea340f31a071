#include "app/after_first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> work)
        : QObject(window)
        , work_(std::move(work))
    {
        // An update request comes at show(), long before the window manager
        // has put the window on the screen; the paint comes with its exposure,
        // and the top level may get no paint of its own when its children
        // cover it.
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle())
            handle->installEventFilter(this);
        // A window manager that never lets it be seen must not keep the work away.
        QTimer::singleShot(kLatest, this, [this] { run_soon(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* handle = qobject_cast<QWindow*>(watched);
        const bool exposed = event->type() == QEvent::Expose && handle && handle->isExposed();
        if (exposed || (event->type() == QEvent::Paint && watched->isWidgetType()))
            run_soon();
        return false;
    }

private:
    static constexpr int kLatest = 1000; // ms

    // Queued, so that the paint itself ends first (an exposed window paints
    // while it handles the exposure).
    void run_soon()
    {
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            auto work = std::move(work_);
            deleteLater();
            work();
        });
    }

    std::function<void()> work_;
    bool queued_ = false;
};

} // namespace

void after_first_paint(QWidget* window, std::function<void()> work)
{
    if (!window->isVisible()) {
        QTimer::singleShot(0, window, std::move(work));
        return;
    }
    new FirstPaint(window, std::move(work));
}
