// Built with mingw-w64 and run under Wine: set_click_through through the real
// user32 on a real window, read back through user32 as well.

#include "overlay/win32_style_bits.h"
#include "overlay/window_style.h"

#include <cstdio>
#include <windows.h>

namespace {

// Failed checks are counted rather than ending the run, so one run reports them all; main turns
// the count into the exit code.
int failures = 0;

void expect(bool ok, const char* what, long got, long wanted)
{
    std::printf("%s %s: got 0x%lx, wanted 0x%lx\n", ok ? "ok  " : "FAIL", what, got, wanted);
    if (!ok)
        ++failures;
}

// Windows reports these attributes only after they have been set with SetLayeredWindowAttributes,
// so a successful read already shows that the layered bit was not set alone.
void expect_alpha(HWND hwnd, const char* what)
{
    // Starts at 0 so that a failed read also fails the alpha check instead of comparing an
    // undefined value.
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    const BOOL read = GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags);
    expect(read != FALSE, what, long(read), 1);
    expect(alpha == 245, "  alpha", alpha, 245);
    expect((flags & LWA_ALPHA) != 0, "  LWA_ALPHA given", long(flags), long(LWA_ALPHA));
}

} // namespace

int main()
{
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QuillmereStyleTest";
    RegisterClassW(&window_class);

    // Tool window and no-activate: bits that must come through untouched.
    const LONG others = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    // Created topmost but not layered, so the layered bit found later must come from
    // set_click_through.
    HWND hwnd = CreateWindowExW(others | WS_EX_TOPMOST, L"QuillmereStyleTest", L"Quillmere result", WS_POPUP, 40, 40,
                                200, 120, nullptr, nullptr, window_class.hInstance, nullptr);
    if (hwnd == nullptr) {
        std::printf("FAIL could not create a window (error %lu)\n", GetLastError());
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);

    const auto handle = NativeHandle(hwnd);
    const LONG before = GetWindowLongW(hwnd, GWL_EXSTYLE);
    // Masks out the three bits that have checks of their own; what remains must equal the value
    // read before the first call.
    const LONG kept = LONG(~(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST));

    // No opacity is given, so the default of 245 applies, which expect_alpha looks for.
    set_click_through(handle, true);
    LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    expect((ex & WS_EX_TRANSPARENT) != 0, "on: WS_EX_TRANSPARENT set", ex, WS_EX_TRANSPARENT);
    expect((ex & WS_EX_LAYERED) != 0, "on: WS_EX_LAYERED set", ex, WS_EX_LAYERED);
    expect((ex & WS_EX_TOPMOST) != 0, "on: still topmost", ex, WS_EX_TOPMOST);
    expect((ex & kept) == (before & kept), "on: other bits untouched", ex & kept, before & kept);
    expect_alpha(hwnd, "on: layered attributes read back");

    // Runs on the window as the first call left it: the transparent bit must go while layered,
    // topmost and the opacity stay.
    set_click_through(handle, false);
    ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    expect((ex & WS_EX_TRANSPARENT) == 0, "off: WS_EX_TRANSPARENT cleared", ex & WS_EX_TRANSPARENT, 0);
    expect((ex & WS_EX_LAYERED) != 0, "off: WS_EX_LAYERED kept", ex, WS_EX_LAYERED);
    expect((ex & WS_EX_TOPMOST) != 0, "off: still topmost", ex, WS_EX_TOPMOST);
    expect((ex & kept) == (before & kept), "off: other bits untouched", ex & kept, before & kept);
    expect_alpha(hwnd, "off: layered attributes read back");

    DestroyWindow(hwnd);
    std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
    return failures == 0 ? 0 : 1;
}
