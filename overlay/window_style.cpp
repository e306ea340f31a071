/*
 * Routes each click-through call to the installed WindowStyle or, while none is installed, to the
 * platform's.
 */
#include "overlay/window_style.h"

namespace {

// Borrowed: nothing here deletes it.
WindowStyle* installed_style = nullptr;

} // namespace

void set_click_through(NativeHandle window, bool on, std::uint8_t alpha)
{
    window_style().set_click_through(window, on, alpha);
}

WindowStyle& window_style()
{
    return installed_style != nullptr ? *installed_style : platform_window_style();
}

WindowStyle* set_window_style(WindowStyle* style)
{
    WindowStyle* previous = installed_style;
    installed_style = style;
    return previous;
}
