#include "app/after_first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> work)
        : QObject(window)
        , work_(std::move(work))
    {
        window->installEventFilter(this);
        // A window manager that never lets it be seen must not keep the work away.
        QTimer::singleShot(kLatest, this, [this] { run_soon(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The top level paints while it handles UpdateRequest (or a Paint of its own).
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            run_soon();
        }
        return false;
    }

private:
    static constexpr int kLatest = 1000; // ms

    // Queued, so that the paint itself ends first.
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
