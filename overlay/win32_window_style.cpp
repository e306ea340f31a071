#include "overlay/window_style.h"

#include <windows.h>

namespace {

// Our own declarations of the three user32 entry points, resolved once.
using GetWindowLongWFn = LONG(WINAPI*)(HWND, int);
using SetWindowLongWFn = LONG(WINAPI*)(HWND, int, LONG);
using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

template <typename Fn>
Fn resolve(HMODULE module, const char* name)
{
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class Win32WindowStyle final : public WindowStyleApi {
public:
    Win32WindowStyle()
    {
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        get_ = resolve<GetWindowLongWFn>(user32, "GetWindowLongW");
        set_ = resolve<SetWindowLongWFn>(user32, "SetWindowLongW");
        set_layered_ = resolve<SetLayeredWindowAttributesFn>(user32, "SetLayeredWindowAttributes");
    }

    std::int32_t get_window_long(NativeHandle hwnd, int index) override
    {
        return get_ != nullptr ? get_(to_hwnd(hwnd), index) : 0;
    }

    std::int32_t set_window_long(NativeHandle hwnd, int index, std::int32_t value) override
    {
        return set_ != nullptr ? set_(to_hwnd(hwnd), index, value) : 0;
    }

    bool set_layered_window_attributes(NativeHandle hwnd, std::uint32_t colour_key, std::uint8_t alpha,
                                       std::uint32_t flags) override
    {
        return set_layered_ != nullptr && set_layered_(to_hwnd(hwnd), colour_key, alpha, flags) != FALSE;
    }

private:
    static HWND to_hwnd(NativeHandle hwnd) { return reinterpret_cast<HWND>(hwnd); }

    GetWindowLongWFn get_ = nullptr;
    SetWindowLongWFn set_ = nullptr;
    SetLayeredWindowAttributesFn set_layered_ = nullptr;
};

// Built during start-up, so the look-ups happen once, before any window.
Win32WindowStyle win32_window_style;

} // namespace

WindowStyleApi& platform_window_style_api()
{
    return win32_window_style;
}
