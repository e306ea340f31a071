// The program's own overhead on the whole road, in an Xvfb + openbox session of
// its own against the local HTTPS stand-in of the Gemini API, for a 1920 x 1080
// region of a screen full of dense text:
//   - Enter -> request arrival: from starting `xdotool key Return` until the
//     stand-in has the whole request;
//   - answer sent -> overlay shown: from the stand-in handing its answer to
//     the socket until the result overlay is a managed client of the window
//     manager (the change of _NET_CLIENT_LIST, seen as an X event).
// The run of a no-op `xdotool key` is shown too, since the Enter figure holds
// it. Waypoints from the program's status trace (millisecond stamps) split
// both figures, and the steps of the road run alone in this process (crop,
// PNG, request body, the request to the stand-in) show where the time goes.
// Usage: build/bench/road_bench [runs]

#include "bench_road.h"
#include "bench_stand_in.h"
#include "capture/capture_to_png.h"
#include "summary/gemini_request.h"
#include "summary/gemini_summary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QScreen>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

const QSize kDesktop(2880, 1620);
// Clear of the main window at the top-left corner.
const QRect kRegion(860, 340, 1920, 1080);
const QString kSaved = QStringLiteral("Screenshot saved \u2192 ");
const QString kDone = QStringLiteral("Done \u2713");
const QByteArray kAnswer =
    R"({"candidates":[{"content":{"parts":[{"text":"This page is placeholder text, the kind designers use )"
    R"(to fill a layout before the real words are written.\nIt does not mean anything; the numbers and )"
    R"(the date in it are there only to look like real content."}],"role":"model"},)"
    R"("finishReason":"STOP","index":0}]})";

struct Stats {
    double median, min, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Stats{0, 0, 0} : Stats{v[v.size() / 2], v.front(), v.back()};
}

// Milliseconds of one whole `xdotool` run.
double xdotool_run(const QStringList& args)
{
    QProcess p;
    const double t0 = now_ms();
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished();
    return now_ms() - t0;
}

void print_row(const char* label, const std::vector<double>& values)
{
    const Stats s = stats(values);
    std::printf("  %-52s %8.1f %8.1f %8.1f\n", label, s.median, s.min, s.max);
}

struct Run {
    double enter_to_request; // the figure
    double answer_to_overlay; // the figure
    double enter_to_png; // xdotool start -> status "Screenshot saved"
    double png_to_request; // that status -> request complete
    double answer_to_done; // answer sent -> status "Done"
    double done_to_overlay; // that status -> overlay managed
    qint64 body_bytes;
    QString png;
};

std::optional<Run> run_once(AppProcess& app, const GeminiMock& mock, const QList<QPoint>& buttons,
                            ClientListWatch& watch, int index)
{
    const QList<XWindowId> before = move_overlays_aside(app, 1100);
    if (!drag_selection(app, buttons, kRegion)) {
        std::fprintf(stderr, "run %d: the selection overlay did not show or take the focus\n", index);
        return std::nullopt;
    }
    // Let the overlay take in the release before the clock starts.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    const int requests_before = mock.request_count();
    watch.drain();

    QProcess enter;
    const double enter_at = start_enter(enter);
    const std::optional<double> shown_at = overlay_managed(watch, app, before);
    if (!shown_at) {
        std::fprintf(stderr, "run %d: no result overlay within 60 s\n", index);
        return std::nullopt;
    }
    enter.waitForFinished();

    const QList<MockRequest> requests = mock.requests();
    const auto saved = wait_stamped(app, kSaved, index);
    const auto done = wait_stamped(app, kDone, index);
    if (requests.size() != requests_before + 1 || !saved || !done) {
        std::fprintf(stderr, "run %d: not one request and both statuses\n", index);
        return std::nullopt;
    }
    const MockRequest& request = requests.last();
    const double complete = request.complete_at_ns / 1e6;
    const double answered = request.answered_at_ns / 1e6;
    const QString png = saved->text.mid(kSaved.size()).section(QLatin1Char('.'), 0, 0) + QStringLiteral(".png");
    return Run{complete - enter_at,    *shown_at - answered,    saved->at_ms - enter_at, complete - saved->at_ms,
               done->at_ms - answered, *shown_at - done->at_ms, request.body_size,       png};
}

// Milliseconds from writing `body` as one POST on an open TLS connection to
// the stand-in until it has the whole request: the floor of any upload.
double raw_upload(const GeminiMock& mock, const TestCertificates& certs, const QByteArray& body)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(certs.ca_file));
    QSslSocket socket;
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), QUrl(mock.base_url()).port());
    if (!socket.waitForEncrypted(10000))
        return -1;
    const int before = mock.request_count();
    const double t0 = now_ms();
    socket.write("POST /v1beta/models/gemini-flash-latest:generateContent HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    while (mock.request_count() == before)
        socket.waitForBytesWritten(1);
    return mock.requests().last().complete_at_ns / 1e6 - t0;
}

struct TimedSummary {
    double to_request; // call -> the stand-in has the whole request
    double from_answer; // the stand-in sent its answer -> call returned
};

std::optional<TimedSummary> timed_summary(const GeminiMock& mock, const SummarySettings& settings, const QString& png)
{
    const double start = now_ms();
    try {
        summarize_image(png, settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "summary: %s\n", e.what());
        return std::nullopt;
    }
    const double end = now_ms();
    const MockRequest sent = mock.requests().last();
    return TimedSummary{sent.complete_at_ns / 1e6 - start, end - sent.answered_at_ns / 1e6};
}

// The road's steps on their own, in this process, on the screen as it is.
void print_steps(const GeminiMock& mock, const TestCertificates& certs, int runs)
{
    SummarySettings settings;
    settings.api_key = QStringLiteral("bench-key");
    settings.base_url = mock.base_url();
    settings.ca_bundle_path = certs.ca_file;
    QTemporaryDir dir;
    const QString png = QDir(dir.path()).filePath(QStringLiteral("steps.png"));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The request's fixed cost: connection, TLS and a body of a few hundred bytes.
    const QString tiny = QDir(dir.path()).filePath(QStringLiteral("tiny.png"));
    save_png(screen.copy(0, 0, 8, 8), tiny);
    std::vector<double> crop, encode, body, request, answer, tiny_request, raw;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now_ms();
        const QImage shot = screen.copy(kRegion);
        const double t1 = now_ms();
        save_png(shot, png);
        const double t2 = now_ms();
        QFile file(png);
        file.open(QIODevice::ReadOnly);
        const QByteArray request_body = build_request_body(file.readAll());
        const double t3 = now_ms();
        const auto whole = timed_summary(mock, settings, png);
        const auto fixed = timed_summary(mock, settings, tiny);
        if (!whole || !fixed)
            return;
        crop.push_back(t1 - t0);
        encode.push_back(t2 - t1);
        body.push_back(t3 - t2);
        request.push_back(whole->to_request);
        answer.push_back(whole->from_answer);
        tiny_request.push_back(fixed->to_request);
        raw.push_back(raw_upload(mock, certs, request_body));
    }
    std::printf("\nThe steps alone, in this process\n");
    print_row("crop 1920x1080 from the screen image", crop);
    print_row("PNG encode + write (save_png)", encode);
    print_row("read PNG + build request body", body);
    print_row("summary call -> request complete", request);
    print_row("  same for an 8x8 PNG: connect, TLS, tiny body", tiny_request);
    print_row("  the body as one write on an open TLS socket", raw);
    print_row("answer sent -> summary call returns", answer);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    if (!start_x_session(kDesktop))
        return 1;
    int rc = 0;
    {
        QApplication qapp(argc, argv);
        BenchStandIn stand_in;
        if (!stand_in.ready())
            return 1;
        GeminiMock& mock = stand_in.mock();
        mock.set_answer(QStringLiteral("gemini-flash-latest"), {200, "OK", kAnswer});

        QProcess page;
        if (!show_text_page(page, kDesktop, kRegion))
            return 1;

        AppProcess app;
        const QList<QPoint> buttons = start_timed(app, stand_in, kRegion);
        if (buttons.size() != 5)
            return 1;

        ClientListWatch watch;
        if (!watch.connected()) {
            std::fprintf(stderr, "no X connection for watching the client list\n");
            return 1;
        }
        std::vector<double> enter_to_request, answer_to_overlay, enter_to_png, png_to_request, answer_to_done,
            done_to_overlay;
        std::printf("Whole road, 1920x1080 region of a text page (Xvfb %dx%d, %d runs), ms\n", kDesktop.width(),
                    kDesktop.height(), runs);
        std::printf("  %-4s %16s %12s %14s %18s\n", "run", "Enter->request", "Enter->PNG", "PNG->request",
                    "answer->overlay");
        Run last{};
        for (int i = 0; i < runs; ++i) {
            const auto run = run_once(app, mock, buttons, watch, i);
            if (!run) {
                rc = 1;
                break;
            }
            std::printf("  %-4d %16.1f %12.1f %14.1f %18.1f\n", i + 1, run->enter_to_request, run->enter_to_png,
                        run->png_to_request, run->answer_to_overlay);
            enter_to_request.push_back(run->enter_to_request);
            answer_to_overlay.push_back(run->answer_to_overlay);
            enter_to_png.push_back(run->enter_to_png);
            png_to_request.push_back(run->png_to_request);
            answer_to_done.push_back(run->answer_to_done);
            done_to_overlay.push_back(run->done_to_overlay);
            last = *run;
        }

        std::vector<double> noop;
        for (int i = 0; i < runs; ++i)
            noop.push_back(xdotool_run(
                {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("shift")}));

        if (rc == 0) {
            std::printf("\n  %-52s %8s %8s %8s\n", "", "median", "min", "max");
            print_row("Enter -> request arrival (goal < 100)", enter_to_request);
            print_row("  xdotool start -> PNG written (status)", enter_to_png);
            print_row("  PNG written -> request arrival", png_to_request);
            print_row("answer sent -> overlay shown (goal < 100)", answer_to_overlay);
            print_row("  answer sent -> \"Done\" status", answer_to_done);
            print_row("  \"Done\" status -> overlay shown", done_to_overlay);
            print_row("no-op `xdotool key --delay 0 shift` run", noop);
            const QSize png_size = QImageReader(app.file_path(last.png)).size();
            std::printf("\n  PNG %dx%d, %lld bytes; request body %lld bytes\n", png_size.width(), png_size.height(),
                        QFileInfo(app.file_path(last.png)).size(), last.body_bytes);
        }
        app.kill();
        if (rc == 0)
            print_steps(mock, stand_in.certificates(), runs);
        page.kill();
        page.waitForFinished();
    }
    XSession::stop();
    return rc;
}
