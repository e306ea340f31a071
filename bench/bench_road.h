#pragma once

// What the benchmarks that time the whole road share: one steady clock for
// them, the stand-in and the program's stamped status lines; a page of dense
// text under the region; and the steps around the moment they time.

#include "client_list_watch.h"
#include "latency_relay.h"
#include "road.h"
#include "tests/support/wait.h"

#include <QProcess>

#include <functional>
#include <memory>
#include <optional>

// Milliseconds of the steady clock, the one the stand-in stamps requests with
// and the program's stamped status lines use.
double now_ms();

// The program handed the key "bench-key" and the way to the stand-in (through
// a relay listening on `relay_port`, if given), its status lines stamped with
// that clock ("<seconds since boot>|<text>"), started with its main window
// clear of `region`; its five buttons, or empty (said on standard error).
QList<QPoint> start_timed(AppProcess& app, const Road& road, const QRect& region, quint16 relay_port = 0);

struct Stamped {
    double at_ms;
    QString text;
};
// The `n`-th (0-based) stamped status line starting with `prefix`, once it
// has come; nothing after `timeout_ms`. `meanwhile` runs at every look.
std::optional<Stamped> wait_stamped(AppProcess& app, const QString& prefix, int n,
                                    const std::function<void()>& meanwhile = {}, int timeout_ms = 20000);

// A page of dense text over the whole `desktop` in a process of its own,
// shown and painted (dark text in the first lines of `region`); false, and
// said on standard error, when it was not.
bool show_text_page(QProcess& page, QSize desktop, const QRect& region);

// The program's result overlays moved down to `y`, out of the region, so that
// the next capture is of the page; the overlays there were.
QList<XWindowId> move_overlays_aside(AppProcess& app, int y);

// Presses the button and, once the selection has the focus, drags over
// `region`; the selection window, or nothing.
std::optional<XWindowId> drag_selection(AppProcess& app, const QList<QPoint>& buttons, const QRect& region);

// Starts `xdotool key --delay 0 Return` in `enter`; when it was started.
double start_enter(QProcess& enter);

// When the window manager took a result overlay of `app` that was not among
// `before` (the client list's change, seen by `watch`); nothing when no
// change came for a minute.
std::optional<double> overlay_managed(ClientListWatch& watch, AppProcess& app, const QList<XWindowId>& before);

// A relay to the stand-in (latency_relay.h) with round trips of `rtt_ms` and
// `upstream_bits_per_s`; nothing, and said on standard error, when it does
// not listen.
std::unique_ptr<LatencyRelay> relay_to(const GeminiMock& mock, double rtt_ms, double upstream_bits_per_s);

// Runs `session(false)` and `session(true)` in turns, `count` times each, so
// that a change of the machine's load falls on both; false at the first that
// fails.
template <typename F> bool in_turns(int count, F&& session)
{
    for (int i = 0; i < count; ++i)
        if (!session(false) || !session(true))
            return false;
    return true;
}
