#include "overlay/window_style.h"

namespace {

WindowStyleApi* current_api = nullptr;

} // namespace

std::int32_t clickthrough_style(std::int32_t ex_style, bool enable)
{
    ex_style |= WS_EX_LAYERED | WS_EX_TOPMOST;
    if (enable)
        ex_style |= WS_EX_TRANSPARENT;
    else
        ex_style &= ~WS_EX_TRANSPARENT;
    return ex_style;
}

void set_clickthrough(WindowStyleApi& api, NativeHandle hwnd, bool enable, std::uint8_t alpha)
{
    const std::int32_t ex_style = api.get_window_long(hwnd, GWL_EXSTYLE);
    api.set_window_long(hwnd, GWL_EXSTYLE, clickthrough_style(ex_style, enable));
    api.set_layered_window_attributes(hwnd, 0, alpha, LWA_ALPHA);
}

void set_clickthrough(NativeHandle hwnd, bool enable, std::uint8_t alpha)
{
    set_clickthrough(window_style_api(), hwnd, enable, alpha);
}

WindowStyleApi& window_style_api()
{
    return current_api != nullptr ? *current_api : platform_window_style_api();
}

WindowStyleApi* set_window_style_api(WindowStyleApi* api)
{
    WindowStyleApi* previous = current_api;
    current_api = api;
    return previous;
}
