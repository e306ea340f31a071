#include "core/worker_threads.h"

#include <QThreadPool>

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

} // namespace

void run_on_worker_thread(std::function<void()> task)
{
    workers().start(std::move(task));
}

bool wait_for_worker_threads(int limit_ms)
{
    return workers().waitForDone(limit_ms);
}
