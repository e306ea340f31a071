/*
 * Waiters sleep on a shared condition variable; the flag, once raised under the lock, stays
 * raised, so later waits return false without sleeping.
 */
#include "summary/retry_wait.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex lock;
std::condition_variable woken;
bool interrupted = false;

} // namespace

bool wait_before_retry(std::chrono::milliseconds duration)
{
    std::unique_lock guard(lock);
    return !woken.wait_for(guard, duration, [] { return interrupted; });
}

void interrupt_retry_waits()
{
    {
        std::lock_guard guard(lock);
        interrupted = true;
    }
    woken.notify_all();
}
