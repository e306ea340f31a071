// Today's connections (a new one per request) against the warm one (one
// network thread, kept alive, opened while the user selects, Nagle off), side
// by side, over a latency relay between the program and the local Gemini
// stand-in: round trips of 0, 30, 60 and 150 ms, 20 Mbit/s upstream, a
// 1920 x 1080 region of dense text, an answer delay of the stand-in's.
// Per session of the real program: the first job (its selection lasting a
// second), the second job, and a job whose first model answers 503 (the gap
// from that answer to the fall-back request being complete).
// Usage: build/bench/warm_bench [sessions per round trip and mode] [answer delay ms]

#include "bench_figures.h"
#include "bench_road.h"
#include "bench_stand_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

const QSize kDesktop(2880, 1620);
const QRect kRegion(860, 340, 1920, 1080);
const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kPro = QStringLiteral("gemini-flash-lite-latest");
constexpr double kUpstreamBits = 20e6;
constexpr double kRoundTrips[] = {0, 30, 60, 150};
constexpr int kSelectionMs = 1000;

struct Job {
    double enter_to_request = 0; // the first attempt complete at the stand-in
    double png_to_request = 0; // from the status "Screenshot saved"
    double enter_to_overlay = 0;
    double fallback_gap = 0; // 503 sent -> the fall-back request complete
    int handshakes = 0;
    qint64 body_bytes = 0;
};

// The values are also the index into kJobNames and the index run_job hands to wait_stamped, so
// they have to start at 0 and follow the order in which run_session runs the jobs.
enum JobKind { FirstJob, SecondJob, FallbackJob };
const char* const kJobNames[] = {"first job", "second job", "fall-back job"};

std::optional<Job> run_job(AppProcess& app, const GeminiMock& mock, const QList<QPoint>& buttons,
                           ClientListWatch& watch, bool fallback, int index)
{
    const QList<XWindowId> before = move_overlays_aside(app, 1100);
    // Counted before the drag, because a warm connection is opened during the selection; counting
    // from Enter would leave out its handshake.
    const int handshakes_before = mock.handshake_count();
    const double pressed_at = now_ms();
    if (!drag_selection(app, buttons, kRegion))
        return std::nullopt;
    // The user takes a second or more to select.
    const double left = pressed_at + kSelectionMs - now_ms();
    // Sleeps for what the drag left of kSelectionMs: after a drag of 300 ms that is 700 ms, while
    // one of 950 ms leaves 50 and gets the floor of 100. The floor also keeps a negative remainder
    // out of msleep, which takes an unsigned number.
    QThread::msleep(std::max(100, int(left)));
    QCoreApplication::processEvents();
    // Taken just before Enter, this count is also the index of the job's first request: with 3
    // requests so far, requests[3] is the new one.
    const int requests_before = mock.request_count();
    watch.drain();

    QProcess enter;
    const double enter_at = start_enter(enter);
    const std::optional<double> shown_at = overlay_managed(watch, app, before);
    if (!shown_at)
        return std::nullopt;
    enter.waitForFinished();

    const QList<MockRequest> requests = mock.requests();
    if (requests.size() != requests_before + (fallback ? 2 : 1))
        return std::nullopt;
    const MockRequest& first = requests[requests_before];
    const auto saved = wait_stamped(app, QStringLiteral("Screenshot saved"), index);
    if (!saved)
        return std::nullopt;
    Job job;
    job.png_to_request = first.complete_at_ns / 1e6 - saved->at_ms;
    job.enter_to_request = first.complete_at_ns / 1e6 - enter_at;
    job.enter_to_overlay = *shown_at - enter_at;
    if (fallback)
        job.fallback_gap = (requests.last().complete_at_ns - first.answered_at_ns) / 1e6;
    job.handshakes = mock.handshake_count() - handshakes_before;
    job.body_bytes = first.body_size;
    return job;
}

// One entry per session in each vector, while body_bytes keeps the last size alone. fallback_gap
// collects zeros for the kinds without a fall-back; main prints it for FallbackJob only.
struct Series {
    std::vector<double> to_request, png_to_request, to_overlay, fallback_gap;
    std::vector<int> handshakes;
    qint64 body_bytes = 0;
};

// One session of the program: three jobs.
bool run_session(BenchStandIn& stand_in, const LatencyRelay& relay, bool warm, ClientListWatch& watch,
                 const MockAnswer& answer, std::map<int, Series>& out)
{
    GeminiMock& mock = stand_in.mock();
    AppProcess app;
    // The warm mode sets nothing. The variable has to be in place before start_timed, since a
    // running process no longer sees changes to it.
    if (!warm)
        app.env.insert(QStringLiteral("QUILLMERE_CONNECTIONS"), QStringLiteral("cold"));
    const QList<QPoint> buttons = start_timed(app, stand_in, kRegion, relay.port());
    if (buttons.size() != 5)
        return false;
    // An earlier session leaves kFlash answering 503, so both models get the good answer back
    // before the first job.
    mock.set_answer(kFlash, answer);
    mock.set_answer(kPro, answer);
    for (int kind : {FirstJob, SecondJob, FallbackJob}) {
        if (kind == FallbackJob)
            mock.set_answer(kFlash,
                            {503, "Service Unavailable",
                             R"({"error":{"code":503,"message":"The model is overloaded.","status":"UNAVAILABLE"}})"});
        const auto job = run_job(app, mock, buttons, watch, kind == FallbackJob, kind);
        if (!job) {
            std::fprintf(stderr, "%s: no result overlay or not the expected requests\n", kJobNames[kind]);
            return false;
        }
        Series& s = out[kind];
        s.to_request.push_back(job->enter_to_request);
        s.png_to_request.push_back(job->png_to_request);
        s.to_overlay.push_back(job->enter_to_overlay);
        s.fallback_gap.push_back(job->fallback_gap);
        s.handshakes.push_back(job->handshakes);
        s.body_bytes = job->body_bytes;
    }
    app.kill();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int sessions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int answer_delay_ms = argc > 2 ? std::max(0, atoi(argv[2])) : 300;
    if (!start_x_session(kDesktop))
        return 1;
    int rc = 0;
    {
        // This block closes before XSession::stop, so the application and the client-list watch
        // are destroyed while the X server still runs.
        QApplication qapp(argc, argv);
        BenchStandIn stand_in(BenchStandIn::Connections::KeptAlive);
        if (!stand_in.ready())
            return 1;
        GeminiMock& mock = stand_in.mock();
        MockAnswer answer = text_answer("This page is placeholder text, the kind designers use to fill a layout.");
        answer.delay_ms = answer_delay_ms;

        QProcess page;
        if (!show_text_page(page, kDesktop, kRegion))
            return 1;
        ClientListWatch watch;
        if (!watch.connected()) {
            std::fprintf(stderr, "no X connection for watching the client list\n");
            return 1;
        }

        std::printf("Today (a connection per request) against warm (kept alive, opened while selecting, Nagle off)\n"
                    "1920x1080 text region, upstream %.0f Mbit/s, answer delay %d ms, %d sessions each; "
                    "ms, median (min–max)\n\n",
                    kUpstreamBits / 1e6, answer_delay_ms, sessions);
        std::printf("| RTT | job | Enter → request, today | Enter → request, warm | goal | PNG → request, today | "
                    "PNG → request, warm | Enter → overlay, today | Enter → overlay, warm | handshakes today / warm |\n"
                    "|---|---|---|---|---|---|---|---|---|---|\n");
        std::fflush(stdout);
        for (double rtt : kRoundTrips) {
            const auto relay = relay_to(mock, rtt, kUpstreamBits);
            if (!relay)
                return 1;
            std::map<int, Series> today, warm;
            // The flag picks both the mode and the map that the session fills. A false result
            // skips the rows of this round trip and ends the table, but the clean-up below still
            // runs.
            if (!in_turns(sessions, [&](bool kept_warm) {
                    return run_session(stand_in, *relay, kept_warm, watch, answer, kept_warm ? warm : today);
                })) {
                rc = 1;
                break;
            }
            for (int kind : {FirstJob, SecondJob, FallbackJob}) {
                const Series& t = today[kind];
                const Series& w = warm[kind];
                // Time the body alone needs upstream: 500000 bytes are 4000000 bits, so 200 ms at
                // 20 Mbit/s. With a round trip of 60 ms the goal is then 200 + 60 + 20 = 280 ms
                // for both modes.
                const double body_ms = t.body_bytes * 8 * 1000.0 / kUpstreamBits;
                // The highest count rather than the median, so that a single session with an extra
                // handshake shows.
                const auto handshakes = [](const Series& s) {
                    return s.handshakes.empty() ? 0 : *std::max_element(s.handshakes.begin(), s.handshakes.end());
                };
                std::printf("| %.0f | %s | %s | %s | %.0f | %s | %s | %s | %s | %d / %d |\n", rtt, kJobNames[kind],
                            qPrintable(cell(t.to_request)), qPrintable(cell(w.to_request)), body_ms + rtt + 20,
                            qPrintable(cell(t.png_to_request)), qPrintable(cell(w.png_to_request)),
                            qPrintable(cell(t.to_overlay)), qPrintable(cell(w.to_overlay)), handshakes(t),
                            handshakes(w));
                if (kind == FallbackJob)
                    std::printf("| %.0f | 503 sent → fall-back request complete | %s | %s | %.0f | | | | | |\n", rtt,
                                qPrintable(cell(t.fallback_gap)), qPrintable(cell(w.fallback_gap)), body_ms + rtt + 20);
                std::fflush(stdout);
            }
        }
        // Times xdotool with a lone shift key to show the tool's own share of the Enter figures;
        // it is printed, not subtracted.
        std::vector<double> noop;
        for (int i = 0; i < 5; ++i) {
            QProcess p;
            const double t0 = now_ms();
            p.start(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("shift")});
            p.waitForFinished();
            noop.push_back(now_ms() - t0);
        }
        std::printf("\nBoth Enter figures hold xdotool's own run (a no-op `xdotool key` takes %.0f ms) and the "
                    "capture with the PNG (about 35 ms). Goal: body at 20 Mbit/s + RTT + 20 ms.\n",
                    median(noop));
        page.kill();
        page.waitForFinished();
    }
    XSession::stop();
    return rc;
}
