#include "core/run_on_ui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <memory>
#include <thread>

void run_on_ui_thread(const std::function<void()>& task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        task();
        return;
    }

    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    QMetaObject::invokeMethod(
        app,
        [task, done] {
            try {
                task();
                done->set_value();
            } catch (...) { // whatever it is, the caller gets it back
                done->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);

    try {
        result.get();
    } catch (const std::future_error& e) {
        if (e.code() != std::future_errc::broken_promise)
            throw;
        // The event loop is gone and dropped the task: never wake, the process
        // is about to end.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
