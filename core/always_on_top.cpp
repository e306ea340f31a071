#include "core/always_on_top.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char* kRestickJobName = "_restick_job";

// A full-screen always-on-top window of ours (the region selection) stays on
// top of everything while it is open: re-asserting must not cover it.
bool fullscreen_topmost_window_open(const QWidget* except)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != except && w->isVisible() && w->isFullScreen() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return true;
    }
    return false;
}

} // namespace

void set_always_on_top(QWidget* window, bool on) noexcept
{
    if (window == nullptr)
        return;
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) {
        // No native window yet: the flag is simply taken along when it is made.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        return;
    }
    // QWidget::setWindowFlag would hide and re-create a shown window; the
    // QWindow flag switches _NET_WM_STATE_ABOVE (or HWND_TOPMOST) in place.
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    window->overrideWindowFlags(flags);
    if (handle->flags().testFlag(Qt::WindowStaysOnTopHint) != on)
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
    // raise() restacks without taking the focus.
    if (on && window->isVisible() && !fullscreen_topmost_window_open(window))
        window->raise();
}

QTimer* restick_job(const QWidget* window)
{
    if (window == nullptr)
        return nullptr;
    return window->findChild<QTimer*>(kRestickJobName, Qt::FindDirectChildrenOnly);
}

void cancel_restick_job(QWidget* window) noexcept
{
    if (QTimer* timer = restick_job(window)) {
        // The timer may be the one whose timeout is running right now.
        timer->stop();
        timer->setObjectName(QString());
        timer->deleteLater();
    }
}

void keep_topmost(QWidget* window)
{
    if (window == nullptr)
        return;
    set_always_on_top(window, true);

    cancel_restick_job(window);
    auto* timer = new QTimer(window);
    timer->setObjectName(kRestickJobName);
    timer->setSingleShot(true);
    timer->setInterval(kRestickIntervalMs);
    QObject::connect(timer, &QTimer::timeout, window,
                     [target = QPointer<QWidget>(window)] { keep_topmost(target.data()); });
    timer->start();
}
