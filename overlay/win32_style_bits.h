#pragma once

// The extended-style bits of user32 that click-through switches. Free of Qt
// and of <windows.h>, so the rule is tested on every platform.

#include <cstdint>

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

// The extended style after switching click-through: layered and topmost
// always, the transparent bit as asked, every other bit unchanged.
constexpr std::int32_t click_through_style(std::int32_t ex_style, bool on)
{
    ex_style |= WS_EX_LAYERED | WS_EX_TOPMOST;
    return on ? ex_style | WS_EX_TRANSPARENT : ex_style & ~WS_EX_TRANSPARENT;
}
