#pragma once

// The native window style behind the result overlay's Ghost-mode, at the level
// the program needs it. Deliberately free of Qt: the Win32 side is also built
// with mingw-w64 on its own and exercised under Wine.

#include <cstdint>

// A native window: an HWND on Windows, the X window id elsewhere (QWidget::winId).
using NativeHandle = std::uintptr_t;

// The result overlay's whole-window opacity, out of 255.
inline constexpr std::uint8_t kOverlayAlpha = 245;

// One platform's way of switching a window's click-through.
class WindowStyle {
public:
    virtual ~WindowStyle() = default;
    // On: mouse input goes through the window to whatever lies below. The
    // window stays always-on-top either way and is drawn at alpha/255.
    virtual void set_click_through(NativeHandle window, bool on, std::uint8_t alpha) = 0;
};

// Through the implementation in use: the platform's, or a test's.
void set_click_through(NativeHandle window, bool on, std::uint8_t alpha = kOverlayAlpha);

// user32 on Windows (win32_window_style.cpp), Qt elsewhere (qt_window_style.cpp).
WindowStyle& platform_window_style();
// The implementation set_click_through uses.
WindowStyle& window_style();
// Replaces it (tests install a recorder); nullptr restores the platform's.
// Returns the one replaced.
WindowStyle* set_window_style(WindowStyle* style);
