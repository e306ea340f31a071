#include "core/run_on_ui_thread.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// One lock for every call: calls are few and short.
std::mutex lock;
std::condition_variable settled;
bool refused = false;

// Never shown: whoever calls at exit has nobody left to tell.
const char* const kClosing = "Quillmere is closing.";

// One call as both threads see it, under `lock`.
struct Call {
    bool running = false;
    bool done = false; // ran, or will never run
    std::exception_ptr error;
};

// Travels with the queued task: when the queue drops it unrun (the
// application object went first), the caller is told instead of waiting for good.
struct Dropped {
    explicit Dropped(std::shared_ptr<Call> c)
        : call(std::move(c))
    {
    }
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;
    ~Dropped()
    {
        {
            std::lock_guard guard(lock);
            if (call->done)
                return;
            call->done = true;
            call->error = std::make_exception_ptr(QuillmereError(kClosing));
        }
        settled.notify_all();
    }
    std::shared_ptr<Call> call;
};

} // namespace

void run_on_ui_thread(const std::function<void()>& task)
{
    {
        std::lock_guard guard(lock);
        if (refused)
            throw QuillmereError(kClosing);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr && QCoreApplication::closingDown())
        throw QuillmereError(kClosing);
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        task();
        return;
    }

    auto call = std::make_shared<Call>();
    auto dropped = std::make_shared<Dropped>(call);
    QMetaObject::invokeMethod(
        app,
        [task, call, dropped] {
            {
                std::lock_guard guard(lock);
                // The caller has stopped waiting: its locals may be gone.
                if (call->done || refused)
                    return;
                call->running = true;
            }
            std::exception_ptr error;
            try {
                task();
            } catch (...) { // whatever it is, the caller gets it back
                error = std::current_exception();
            }
            {
                std::lock_guard guard(lock);
                call->running = false;
                call->done = true;
                call->error = error;
            }
            settled.notify_all();
        },
        Qt::QueuedConnection);
    dropped.reset();

    std::unique_lock guard(lock);
    // A task already running is waited for: the caller's locals are in use.
    settled.wait(guard, [&] { return call->done || (refused && !call->running); });
    if (!call->done) {
        call->done = true;
        throw QuillmereError(kClosing);
    }
    if (call->error)
        std::rethrow_exception(call->error);
}

void refuse_ui_thread_calls()
{
    {
        std::lock_guard guard(lock);
        refused = true;
    }
    settled.notify_all();
}
