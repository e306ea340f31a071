#pragma once

#include <functional>

// Runs `task` on the UI thread and blocks the caller until it has run. What the
// task throws is thrown again in the caller. On the UI thread it runs at once.
// Once the program is closing (refuse_ui_thread_calls(), or the application
// object going with the task still queued) the caller gets a QuillmereError
// instead, and a task still queued never runs.
void run_on_ui_thread(const std::function<void()>& task);

// On the UI thread, once its event loop has ended: every waiting caller fails
// now, every later call at once. There is no going back.
void refuse_ui_thread_calls();
