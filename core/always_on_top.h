#pragma once

class QTimer;
class QWidget;

inline constexpr int kRestickIntervalMs = 1500;

// Switches a window's always-on-top state in place: a shown window keeps its
// native window, position and focus (no hide, no re-creation, no flicker).
void set_always_on_top(QWidget* window, bool on) noexcept;

// Makes `window` always-on-top now and again every 1500 ms. The pending timer
// is the window's `_restick_job` (a child of the window, so the chain ends by
// itself when the window is destroyed).
void keep_topmost(QWidget* window);

// The window's pending re-assert timer, or nullptr.
QTimer* restick_job(const QWidget* window);

// Cancels the window's pending re-assert timer, if any.
void cancel_restick_job(QWidget* window) noexcept;
