/*
 * Drives the program from outside and turns its status lines and the X server's windows into times
 * on one steady clock. start_timed has the program stamp its lines, and wait_stamped reads those
 * stamps back. drag_selection makes the selection that start_enter's key press can then confirm,
 * and overlay_managed tells the new result overlay from older ones by a list such as
 * move_overlays_aside returns. Failed steps give false or an empty value, so callers must check
 * before going on.
 */
#include "bench_road.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <chrono>
#include <cstdio>

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

QList<QPoint> start_timed(AppProcess& app, const Road& road, const QRect& region, quint16 relay_port)
{
    road.hand_to(app, QStringLiteral("bench-key"), relay_port);
    // The first bar ends the stamp: wait_stamped cuts there, so this pattern and its parsing must
    // change together.
    app.env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("<<%{category}>>%{time boot}|%{message}<</>>"));
    const QList<QPoint> buttons = start_clear_of(app, region);
    if (buttons.size() != 5)
        std::fprintf(stderr, "the main window's buttons were not found\n");
    return buttons;
}

std::optional<Stamped> wait_stamped(AppProcess& app, const QString& prefix, int n,
                                    const std::function<void()>& meanwhile, int timeout_ms)
{
    std::optional<Stamped> found;
    wait_until(
        [&] {
            if (meanwhile)
                meanwhile();
            // Each look counts from the first line again, and only matching lines raise the count.
            // With n = 1 the first match compares 0 and goes on, the second compares 1 and is
            // returned.
            int seen = 0;
            for (const QString& s : app.statuses()) {
                const qsizetype bar = s.indexOf(QLatin1Char('|'));
                const QString text = s.mid(bar + 1);
                if (text.startsWith(prefix) && seen++ == n) {
                    found = Stamped{s.left(bar).trimmed().toDouble() * 1000, text};
                    // Seconds to milliseconds, as now_ms() gives: a stamp of 12.5 becomes 12500.
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return found;
}

bool show_text_page(QProcess& page, QSize desktop, const QRect& region)
{
    page.start(QStringLiteral(QM_PATTERN_WINDOW),
               pattern_window_arguments(QRect(QPoint(), desktop), PatternLook::Text));
    const auto text_painted = [&] {
        const QImage top = QGuiApplication::primaryScreen()->grabWindow(0, region.x(), region.y(), 400, 40).toImage();
        for (int y = 0; y < top.height(); ++y)
            for (int x = 0; x < top.width(); ++x)
                if (qGray(top.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    if (wait_window(kPatternWindowTitle) && wait_until(text_painted))
        return true;
    std::fprintf(stderr, "the text page did not show\n");
    return false;
}

QList<XWindowId> move_overlays_aside(AppProcess& app, int y)
{
    const QList<XWindowId> overlays = find_windows(kResultTitle, app.pid());
    for (XWindowId id : overlays)
        x_tool(QStringLiteral("xdotool"),
               {QStringLiteral("windowmove"), QString::number(id), QStringLiteral("0"), QString::number(y)});
    return overlays;
}

std::optional<XWindowId> drag_selection(AppProcess& app, const QList<QPoint>& buttons, const QRect& region)
{
    const auto selection = press_simplify(app, buttons);
    if (!selection || !wait_until([&] { return active_window() == selection; }))
        return std::nullopt;
    // Width and height are added because QRect's bottomRight() is one pixel short: 800 wide from x
    // = 200 ends at 1000, not 999.
    drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
    return selection;
}

double start_enter(QProcess& enter)
{
    // Read before the launch, so xdotool's own start-up counts in the time.
    const double at = now_ms();
    enter.start(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("Return")});
    return at;
}

std::optional<double> overlay_managed(ClientListWatch& watch, AppProcess& app, const QList<XWindowId>& before)
{
    for (;;) {
        const auto change = watch.next_change(60000);
        if (!change)
            return std::nullopt;
        // Other windows change the list too, so the wait goes on, with a fresh minute, until a new
        // overlay is found. The change's own time is returned, which leaves out this search.
        for (XWindowId id : find_windows(kResultTitle, app.pid()))
            if (!before.contains(id))
                return change;
    }
}

std::unique_ptr<LatencyRelay> relay_to(const GeminiMock& mock, double rtt_ms, double upstream_bits_per_s)
{
    auto relay = std::make_unique<LatencyRelay>(quint16(QUrl(mock.base_url()).port()), rtt_ms, upstream_bits_per_s);
    if (relay->is_listening())
        return relay;
    std::fprintf(stderr, "relay: %s\n", relay->error().c_str());
    return nullptr;
}
