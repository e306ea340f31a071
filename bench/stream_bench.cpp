// The explanation as it is written against the whole answer at once, side by
// side in one run of the real program: the stand-in writes an answer of 20
// pieces, the first after F ms (0 and 800), then one every 40 ms; the whole
// route gets the same answer in one piece when the stream would have ended.
// Round trips of 0 and 60 ms through the latency relay (20 Mbit/s upstream),
// a 1920 x 1080 region of dense text. What is seen is what the X server was
// asked to draw (the Damage extension on the root window), not what the
// program says: Enter -> the first paint of the result overlay, Enter -> its
// last paint (the whole answer), and the program's CPU time per answer.
// Usage: build/bench/stream_bench [runs per case]

#include "bench_figures.h"
#include "bench_road.h"
#include "bench_stand_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <poll.h>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

const QSize kDesktop(2880, 1620);
const QRect kRegion(860, 340, 1920, 1080);
const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kLite = QStringLiteral("gemini-flash-lite-latest");
constexpr double kUpstreamBits = 20e6;
constexpr double kRoundTrips[] = {0, 60};
constexpr int kFirstPieceDelays[] = {0, 800};
constexpr int kPieces = 20;
constexpr int kPieceIntervalMs = 40;

constexpr int kWaitMs = 20000;

// Every drawing the X server does on the screen, as Damage reports it on the
// root window (which includes its children), stamped when it reached us.
class ScreenDamage {
public:
    struct Paint {
        double at_ms;
        QRect area;
    };

    ScreenDamage()
        : conn_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(conn_))
            return;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_damage_id);
        if (!ext || !ext->present)
            return;
        event_base_ = ext->first_event;
        std::free(xcb_damage_query_version_reply(conn_, xcb_damage_query_version(conn_, 1, 1), nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        damage_ = xcb_generate_id(conn_);
        xcb_damage_create(conn_, damage_, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(conn_);
        ok_ = true;
    }
    ~ScreenDamage() { xcb_disconnect(conn_); }
    ScreenDamage(const ScreenDamage&) = delete;
    ScreenDamage& operator=(const ScreenDamage&) = delete;

    bool connected() const { return ok_; }

    // Reads what has come; returns at once.
    void take()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            if ((e->response_type & 0x7f) == event_base_ + XCB_DAMAGE_NOTIFY) {
                const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                paints_.push_back(
                    {now_ms(),
                     QRect(d->geometry.x + d->area.x, d->geometry.y + d->area.y, d->area.width, d->area.height)});
            }
            std::free(e);
        }
    }
    // Waits up to `ms` for more.
    void wait(int ms)
    {
        pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
        ::poll(&fd, 1, ms);
        take();
    }
    void clear()
    {
        take();
        paints_.clear();
    }
    const std::vector<Paint>& paints() const { return paints_; }

private:
    xcb_connection_t* conn_;
    xcb_damage_damage_t damage_ = 0;
    uint8_t event_base_ = 0;
    bool ok_ = false;
    std::vector<Paint> paints_;
};

// The program's CPU time so far (user and system, all threads, dead ones too), ms.
double cpu_ms(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the command's closing bracket: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

MockAnswer written_answer(int first_ms, bool streamed)
{
    QList<QByteArray> texts;
    for (int i = 0; i < kPieces; ++i)
        texts << QByteArray(i == 0 ? "- " : " ") + "Piece " + QByteArray::number(i + 1)
                + " of the explanation, a few words long.";
    MockAnswer answer;
    if (streamed) {
        answer.pieces = stream_pieces(texts);
        answer.piece_interval_ms = kPieceIntervalMs;
        answer.delay_ms = first_ms;
    } else {
        answer = text_answer(texts.join());
        // The whole answer when the stream would have ended.
        answer.delay_ms = first_ms + (kPieces - 1) * kPieceIntervalMs;
    }
    return answer;
}

struct Job {
    double enter_to_first = 0;
    double enter_to_whole = 0;
    double png_to_first = 0;
    double cpu = 0;
};

std::optional<Job> run_job(AppProcess& app, const GeminiMock& mock, const QList<QPoint>& buttons, ScreenDamage& damage,
                           int index)
{
    const QList<XWindowId> before = move_overlays_aside(app, 1300);
    if (!drag_selection(app, buttons, kRegion))
        return std::nullopt;
    QThread::msleep(200);
    QCoreApplication::processEvents();

    const double cpu_before = cpu_ms(app.pid());
    damage.clear();
    QProcess enter;
    const double enter_at = start_enter(enter);
    std::optional<XWindowId> overlay;
    const bool shown = wait_until(
        [&] {
            damage.take();
            for (XWindowId id : find_windows(kResultTitle, app.pid()))
                if (!before.contains(id))
                    overlay = id;
            return overlay.has_value();
        },
        kWaitMs);
    if (!shown)
        return std::nullopt;
    // Paints are stamped when they are read: read them as they come.
    const auto done = wait_stamped(
        app, QStringLiteral("Done"), index, [&] { damage.take(); }, kWaitMs);
    if (!done)
        return std::nullopt;
    // The last paints after the status line said Done.
    for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 300;) {
        if (!settle.isValid())
            settle.start();
        damage.wait(20);
    }
    const double cpu_after = cpu_ms(app.pid());
    enter.waitForFinished();

    // The overlay grows from its corner as text arrives: its last area holds
    // every earlier one. Its paints are those after the selection had gone,
    // i.e. after the PNG was saved.
    const QRect area = window_geometry(*overlay);
    // The request complete at the stand-in (the same steady clock): the page's
    // repaint after the selection went is over by then.
    const std::optional<double> saved_at = mock.requests().last().complete_at_ns / 1e6;
    if (area.isEmpty())
        return std::nullopt;
    std::optional<double> first, last;
    for (const ScreenDamage::Paint& p : damage.paints()) {
        if (p.at_ms < *saved_at || !p.area.intersects(area))
            continue;
        if (!first)
            first = p.at_ms;
        last = p.at_ms;
    }
    if (!first)
        return std::nullopt;
    return Job{*first - enter_at, *last - enter_at, *first - *saved_at, cpu_after - cpu_before};
}

struct Series {
    std::vector<double> first, whole, png_to_first, cpu;
    qint64 body_bytes = 0;
};

// One session of the program: a first job to warm it (and, whole, to learn
// that the stand-in serves no stream), then `runs` jobs for each F in turn.
bool run_session(BenchStandIn& stand_in, const LatencyRelay& relay, bool streamed, int runs, ScreenDamage& damage,
                 std::map<int, Series>& out)
{
    GeminiMock& mock = stand_in.mock();
    mock.set_streaming(streamed);
    AppProcess app;
    const QList<QPoint> buttons = start_timed(app, stand_in, kRegion, relay.port());
    if (buttons.size() != 5)
        return false;
    int index = 0;
    mock.set_answer(kFlash, written_answer(0, streamed));
    if (!run_job(app, mock, buttons, damage, index++)) {
        std::fprintf(stderr, "the first job showed no answer\n");
        return false;
    }
    for (int i = 0; i < runs; ++i) {
        for (int f : kFirstPieceDelays) {
            mock.set_answer(kFlash, written_answer(f, streamed));
            const auto job = run_job(app, mock, buttons, damage, index++);
            if (!job) {
                std::fprintf(stderr, "F = %d: no painted answer\n", f);
                return false;
            }
            Series& s = out[f];
            s.first.push_back(job->enter_to_first);
            s.whole.push_back(job->enter_to_whole);
            s.png_to_first.push_back(job->png_to_first);
            s.cpu.push_back(job->cpu);
            s.body_bytes = mock.requests().last().body_size;
        }
    }
    app.kill();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!start_x_session(kDesktop))
        return 1;
    int rc = 0;
    {
        QApplication qapp(argc, argv);
        BenchStandIn stand_in(BenchStandIn::Connections::KeptAlive);
        if (!stand_in.ready())
            return 1;
        GeminiMock& mock = stand_in.mock();

        QProcess page;
        if (!show_text_page(page, kDesktop, kRegion))
            return 1;
        ScreenDamage damage;
        if (!damage.connected()) {
            std::fprintf(stderr, "no X connection with the Damage extension\n");
            return 1;
        }

        std::printf("Whole answer against streamed, %d pieces (the first after F ms, then one every %d ms), "
                    "1920x1080 text region, upstream %.0f Mbit/s, %d runs each; ms, median (min–max)\n\n",
                    kPieces, kPieceIntervalMs, kUpstreamBits / 1e6, runs);
        std::printf("| RTT | F | Enter → first text painted, whole | streamed | request complete → first text painted, "
                    "streamed | "
                    "goal | Enter → whole answer painted, whole | streamed | CPU per answer, whole | streamed |\n"
                    "|---|---|---|---|---|---|---|---|---|---|\n");
        std::fflush(stdout);
        for (double rtt : kRoundTrips) {
            const auto relay = relay_to(mock, rtt, kUpstreamBits);
            if (!relay)
                return 1;
            std::map<int, Series> whole, streamed;
            if (!in_turns(runs, [&](bool streaming) {
                    return run_session(stand_in, *relay, streaming, 1, damage, streaming ? streamed : whole);
                })) {
                rc = 1;
                break;
            }
            for (int f : kFirstPieceDelays) {
                const Series& w = whole[f];
                const Series& s = streamed[f];
                std::printf("| %.0f | %d | %s | %s | %s | %.0f | %s | %s | %s | %s |\n", rtt, f,
                            qPrintable(cell(w.first)), qPrintable(cell(s.first)), qPrintable(cell(s.png_to_first)),
                            f + rtt + 30, qPrintable(cell(w.whole)), qPrintable(cell(s.whole)), qPrintable(cell(w.cpu)),
                            qPrintable(cell(s.cpu)));
                std::fflush(stdout);
            }
        }
        std::printf(
            "\nEnter figures hold xdotool's own run and the capture with the PNG; the goal (F + RTT + 30 ms) is for "
            "the request complete at the stand-in → first text painted. CPU: from Enter until the "
            "screen is still, in steps of the kernel's clock tick.\n");
        page.kill();
        page.waitForFinished();
    }
    XSession::stop();
    return rc;
}
