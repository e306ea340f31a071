#pragma once

// The native window-style layer behind the result overlay's click-through.
// Deliberately free of Qt: the Win32 side is also built with mingw-w64 on its
// own and exercised under Wine.

#include <cstdint>

using NativeHandle = std::uintptr_t;

// <windows.h> defines the same names as macros; whichever comes first, the
// values are the same.
#ifndef GWL_EXSTYLE
inline constexpr int GWL_EXSTYLE = -20;
#endif
#ifndef WS_EX_TOPMOST
inline constexpr std::int32_t WS_EX_TOPMOST = 0x8;
#endif
#ifndef WS_EX_TRANSPARENT
inline constexpr std::int32_t WS_EX_TRANSPARENT = 0x20;
#endif
#ifndef WS_EX_LAYERED
inline constexpr std::int32_t WS_EX_LAYERED = 0x80000;
#endif
#ifndef LWA_ALPHA
inline constexpr std::uint32_t LWA_ALPHA = 0x2;
#endif
static_assert(GWL_EXSTYLE == -20 && WS_EX_TOPMOST == 0x8 && WS_EX_TRANSPARENT == 0x20 && WS_EX_LAYERED == 0x80000
              && LWA_ALPHA == 0x2);

inline constexpr std::uint8_t OVERLAY_ALPHA = 245;

// The three user32 operations, with GetWindowLongW / SetWindowLongW /
// SetLayeredWindowAttributes semantics.
class WindowStyleApi {
public:
    virtual ~WindowStyleApi() = default;
    virtual std::int32_t get_window_long(NativeHandle hwnd, int index) = 0;
    // Returns the previous value.
    virtual std::int32_t set_window_long(NativeHandle hwnd, int index, std::int32_t value) = 0;
    virtual bool set_layered_window_attributes(NativeHandle hwnd, std::uint32_t colour_key, std::uint8_t alpha,
                                               std::uint32_t flags) = 0;
};

// The extended style after switching click-through: layered and topmost
// always, the transparent bit as asked, every other bit unchanged.
std::int32_t clickthrough_style(std::int32_t ex_style, bool enable);

// Sets click-through on or off and the whole-window opacity alpha/255.
// Results of the native calls are not examined.
void set_clickthrough(WindowStyleApi& api, NativeHandle hwnd, bool enable, std::uint8_t alpha = OVERLAY_ALPHA);
void set_clickthrough(NativeHandle hwnd, bool enable, std::uint8_t alpha = OVERLAY_ALPHA);

// The implementation used by set_clickthrough(hwnd, ...): user32 on Windows,
// Qt elsewhere.
WindowStyleApi& platform_window_style_api();
WindowStyleApi& window_style_api();
// Replaces the implementation (tests install a recorder); nullptr restores the
// platform's. Returns the one replaced.
WindowStyleApi* set_window_style_api(WindowStyleApi* api);
