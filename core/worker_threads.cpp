#include "core/worker_threads.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Far more than a user can start side by side; the pool would queue beyond it.
constexpr int kMaxWorkers = 256;

QThreadPool& workers()
{
    // Never destroyed, on purpose: its threads must not end before the process
    // does (see the header), and static destruction at exit must not meet them.
    // Idle, they wait on this pool, which therefore stays too.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(kMaxWorkers);
        return p;
    }();
    return *pool;
}

// Tasks started and not yet ended; counted here because the pool's own
// waitForDone() ends its threads once it returns true. Never destroyed
// either: a task may end after main() has returned.
struct Running {
    std::mutex lock;
    std::condition_variable none;
    int count = 0;
};

Running& running()
{
    static auto* r = new Running;
    return *r;
}

} // namespace

void run_on_worker_thread(std::function<void()> task)
{
    {
        std::lock_guard guard(running().lock);
        ++running().count;
    }
    workers().start([task = std::move(task)] {
        // A task does not throw (QThreadPool would end the process); the count still must not drift.
        struct Ended {
            ~Ended()
            {
                {
                    std::lock_guard guard(running().lock);
                    --running().count;
                }
                running().none.notify_all();
            }
        } ended;
        task();
    });
}

bool wait_for_worker_threads(int limit_ms)
{
    std::unique_lock guard(running().lock);
    return running().none.wait_for(guard, std::chrono::milliseconds(limit_ms), [] { return running().count == 0; });
}

int busy_worker_threads()
{
    std::lock_guard guard(running().lock);
    return running().count;
}
