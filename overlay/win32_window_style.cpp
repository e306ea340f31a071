#include "overlay/win32_style_bits.h"
#include "overlay/window_style.h"

#include <windows.h>

namespace {

// Our own declarations of the three user32 entry points, resolved once.
using GetWindowLongWFn = LONG(WINAPI*)(HWND, int);
using SetWindowLongWFn = LONG(WINAPI*)(HWND, int, LONG);
using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

template <typename Fn> Fn resolve(HMODULE module, const char* name)
{
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Read the extended style, write it back with the click-through bits, then
// set the layered window's opacity. Results of the native calls are not
// examined: a window that refuses simply stays as it was.
class Win32WindowStyle final : public WindowStyle {
public:
    Win32WindowStyle()
    {
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        get_ = resolve<GetWindowLongWFn>(user32, "GetWindowLongW");
        set_ = resolve<SetWindowLongWFn>(user32, "SetWindowLongW");
        set_layered_ = resolve<SetLayeredWindowAttributesFn>(user32, "SetLayeredWindowAttributes");
    }

    void set_click_through(NativeHandle window, bool on, std::uint8_t alpha) override
    {
        if (get_ == nullptr || set_ == nullptr || set_layered_ == nullptr)
            return;
        const HWND hwnd = reinterpret_cast<HWND>(window);
        set_(hwnd, GWL_EXSTYLE, click_through_style(get_(hwnd, GWL_EXSTYLE), on));
        set_layered_(hwnd, 0, alpha, LWA_ALPHA);
    }

private:
    GetWindowLongWFn get_ = nullptr;
    SetWindowLongWFn set_ = nullptr;
    SetLayeredWindowAttributesFn set_layered_ = nullptr;
};

// Built during start-up, so the look-ups happen once, before any window.
Win32WindowStyle win32_window_style;

} // namespace

WindowStyle& platform_window_style()
{
    return win32_window_style;
}
