#pragma once

#include <functional>

// Runs `task` on a background thread and returns at once. The threads live as
// long as the process and are reused; tasks run side by side, a new thread is
// started whenever all are busy.
//
// Why not a thread per task: with mingw-w64, a thread that ends frees its
// emulated thread-local storage before the thread_local destructors run
// (Qt's regular expression and TLS back end keep state there), which crashes
// on Windows. Threads that never end avoid it on every platform alike.
void run_on_worker_thread(std::function<void()> task);

// Waits until no task runs, at most `limit_ms`; true when none does. For Exit:
// the threads themselves stay, idle, and are never destroyed (see above).
bool wait_for_worker_threads(int limit_ms);

// Tasks started and not yet ended, for tests: what waits on a worker shows here.
int busy_worker_threads();
