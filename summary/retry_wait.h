#pragma once

// The wait before asking again after a short rate limit: bounded by its
// caller, and ended at once when the program exits.

#include <chrono>

// Waits `duration`; false when interrupt_retry_waits() came first (or had
// already come), true otherwise. Any thread but the UI thread.
bool wait_before_retry(std::chrono::milliseconds duration);

// Ends every wait now and every later one at once: the program is exiting.
void interrupt_retry_waits();
