#include "core/worker_threads.h"

#include <QThreadPool>

namespace {

// Far more than a user can start side by side; the pool would queue beyond it.
constexpr int kMaxWorkers = 256;

QThreadPool& workers()
{
    // Never destroyed: its threads must not end before the process does (and
    // main() leaves through _Exit).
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
