#pragma once

#include <functional>

class QWidget;

// Runs `work` on the UI thread once `window` has painted for the first time
// (or at once, in the next turn of the event loop, when it is not shown):
// what need not come before the first picture does not delay it.
void after_first_paint(QWidget* window, std::function<void()> work);
