#pragma once

#include <functional>

// Runs `task` on the UI thread and blocks the caller until it has run. What the
// task throws is thrown again in the caller. On the UI thread it runs at once.
// After the event loop has ended the caller waits for good; the process ends
// without it (see main.cpp).
void run_on_ui_thread(const std::function<void()>& task);
