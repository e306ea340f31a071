// Capture on X11 and on a Wayland desktop, side by side in one run, 1280 x 720:
//   - press -> selection window shown (the job's start to the selection
//     window's first paint): on Xvfb + openbox with the X11 grab, and in a
//     headless sway session (tests/e2e/wayland_session.h) through XWayland with
//     the Screenshot portal's picture;
//   - the portal call alone (request -> picture read), in the same session,
//     and `grim -` alone: the wlr back end runs grim for every picture.
// Usage: build/bench/wayland_capture_bench [runs]   (as root: the Wayland
// session needs its namespaces)

#include "capture/blank_grab.h"
#include "capture/clock.h"
#include "capture/portal_screen_grabber.h"
#include "capture/screen_grabber.h"
#include "capture/screenshot_portal.h"
#include "capture/screen_source.h"
#include "pattern_window.h"
#include "wayland_session.h"
#include "x_session.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Times the way from starting a selection to its window's first paint on two desktops and prints
// them next to each other. main forks first: the child runs wayland_side and sends its figures as
// three lines of text through a pipe, while the parent reads to the end, waits for the child and
// only then measures X11 itself. Both sides share press_to_shown, which differs just in the
// grabber it is given, and FirstPaint, which stamps the paint and dismisses the window. An empty
// Figure stands for a failed measurement throughout.
const QSize kOutput(1280, 720);

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Figure {
    std::vector<double> ms;

    // Sorts a copy, so ms keeps its run order. With an even count the upper of the two middle
    // values is taken: 1, 2, 3, 4 gives 3.0 (1.0-4.0).
    QString text() const
    {
        if (ms.empty())
            return QStringLiteral("-");
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return QStringLiteral("%1 (%2-%3)")
            .arg(v[v.size() / 2], 0, 'f', 1)
            .arg(v.front(), 0, 'f', 1)
            .arg(v.back(), 0, 'f', 1);
    }
    // One line of numbers with three decimals, which parse() reads back in the parent. An empty
    // Figure becomes an empty line and comes back empty, because parse() skips empty parts.
    QString serialise() const
    {
        QStringList parts;
        for (double m : ms)
            parts << QString::number(m, 'f', 3);
        return parts.join(QLatin1Char(' '));
    }
    static Figure parse(const QString& line)
    {
        Figure f;
        for (const QString& part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            f.ms.push_back(part.toDouble());
        return f;
    }
};

// The filter sits on the application and sees events of all kinds of objects, hence the cast;
// isWindow() then rules out child widgets.
bool is_selection_window(QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    return w && w->isWindow() && w->windowTitle() == QLatin1String(kSelectionWindowTitle);
}

// The selection window's first paint; then it is sent away with Escape.
class FirstPaint : public QObject {
public:
    double painted_at = 0;
    QEventLoop shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the widget handles the event, so the stamp is left to a queued call
        // that runs once the event loop is reached again. Until then painted_at stays 0, which
        // press_to_shown reads as not shown.
        if (painted_at == 0 && event->type() == QEvent::Paint && is_selection_window(watched)) {
            auto* window = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod( // after the paint
                this,
                [this, window] {
                    // Stamped before Escape is sent: sendEvent returns only after the window has
                    // handled the key, and that time would otherwise count as well.
                    painted_at = now_ms();
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(window, &escape);
                    shown.quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

// Press -> selection window shown, the frozen screen taken by `grabber`.
Figure press_to_shown(ScreenGrabber& grabber, int runs)
{
    Figure f;
    static const SteadyClock clock;
    const SelectionSources sources{clock, grabber};
    for (int i = 0; i < runs; ++i) {
        FirstPaint watch;
        qApp->installEventFilter(&watch);
        QEventLoop done;
        bool failed = false;
        const double pressed = now_ms();
        SelectionScreenSource(sources).select([&](const SelectionOutcome& outcome) {
            if (!outcome.selection) {
                // FirstPaint's Escape ends each measured selection, so SelectionCancelled is the
                // normal outcome here and other exceptions count as failures.
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const SelectionCancelled&) {
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "selection failed: %s\n", e.what());
                    failed = true;
                }
            }
            QMetaObject::invokeMethod(&done, &QEventLoop::quit, Qt::QueuedConnection);
        });
        QTimer::singleShot(20000, &watch.shown, &QEventLoop::quit);
        // The paint may already have been stamped while select() ran. Its quit() would then be
        // spent, and exec() would sit there until the timer fires.
        if (watch.painted_at == 0)
            watch.shown.exec();
        // The callback writes to failed and done, which are locals of this turn, so the turn must
        // not end before it has run.
        done.exec();
        qApp->removeEventFilter(&watch);
        // One bad run discards the whole series, so a median never rests on fewer runs than the
        // heading states.
        if (failed || watch.painted_at == 0)
            return {};
        f.ms.push_back(watch.painted_at - pressed);
    }
    return f;
}

Figure portal_alone(int runs)
{
    Figure f;
    TimerDeadline deadline;
    ScreenshotPortal portal(QDBusConnection::sessionBus(), deadline);
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&portal, &ScreenshotPortal::taken, &loop, [&] {
            ok = true;
            loop.quit();
        });
        QObject::connect(&portal, &ScreenshotPortal::failed, &loop, [&](const QString& message) {
            std::fprintf(stderr, "portal: %s\n", qPrintable(message));
            loop.quit();
        });
        const double t0 = now_ms();
        portal.request();
        loop.exec();
        // The portal object serves all the runs, while the handlers refer to this turn's ok and
        // loop; they have to go before the next request.
        QObject::disconnect(&portal, nullptr, &loop, nullptr);
        if (!ok)
            return {};
        f.ms.push_back(now_ms() - t0);
    }
    return f;
}

Figure grim_alone(int runs)
{
    Figure f;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now_ms();
        if (grim_shot().isNull())
            return {};
        f.ms.push_back(now_ms() - t0);
    }
    return f;
}

// Waits until the screen shows more than black: the page is painted.
bool wait_painted()
{
    QDeadlineTimer deadline(15000);
    // Grabs the screen afresh on each pass, as a window can be managed before its content is
    // drawn. Gives up after 15 s.
    while (blank_grab(QGuiApplication::primaryScreen()->grabWindow(0).toImage())) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Something on the screen to look at, as the user would have.
QProcess* show_pattern(const QString& program, const QProcessEnvironment& env)
{
    // The caller owns the process and has to kill, wait for and delete it. It has merely started
    // on return, so callers wait for its window themselves.
    auto* pattern = new QProcess;
    pattern->setProcessEnvironment(env);
    pattern->start(program, pattern_window_arguments(QRect(QPoint(), kOutput), PatternLook::Text));
    pattern->waitForStarted();
    return pattern;
}

// In a child process: the Wayland session cannot share this process with an
// X session. Writes its figures, one line each, to `out`.
int wayland_side(int argc, char** argv, int runs, int out)
{
    WaylandSessionOptions options{kOutput, {QStringLiteral(QM_PATTERN_WINDOW)}};
    QString reason;
    if (WaylandSession::start(options, &reason) != WaylandSession::Start::Ready) {
        std::fprintf(stderr, "no Wayland session: %s\n", qPrintable(reason));
        return 1;
    }
    // Has to come before QApplication, which picks its platform plugin when constructed. The
    // pattern window gets its own environment below and runs as a native Wayland client.
    qputenv("QT_QPA_PLATFORM", "xcb"); // through XWayland, as the program runs there
    int rc = 0;
    {
        QApplication app(argc, argv);
        QProcessEnvironment env = WaylandSession::environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QProcess* pattern = show_pattern(WaylandSession::program(QStringLiteral("pattern_window")), env);
        wait_sway_window(native_window(QStringLiteral("pattern_window")));

        PortalScreenGrabber grabber;
        const Figure press = press_to_shown(grabber, runs);
        const Figure portal = portal_alone(runs);
        const Figure grim = grim_alone(runs);
        const QByteArray lines = (press.serialise() + QLatin1Char('\n') + portal.serialise() + QLatin1Char('\n')
                                  + grim.serialise() + QLatin1Char('\n'))
                                     .toUtf8();
        // Success needs the full text written and press figures present; an empty portal or grim
        // series is passed on and printed as "-".
        rc = ::write(out, lines.constData(), lines.size()) == lines.size() && !press.ms.empty() ? 0 : 1;
        pattern->kill();
        pattern->waitForFinished();
        delete pattern;
    }
    WaylandSession::stop();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    int pipe_fds[2];
    // Without O_CLOEXEC, programs started by the child would inherit the write end, and the
    // parent's read loop would not see the end of the data until they had exited too.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = ::fork();
    // Forked before any QApplication exists, so each process builds its own. _exit keeps the child
    // from running the exit handlers it shares with the parent.
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::_exit(wayland_side(argc, argv, runs, pipe_fds[1]));
    }
    ::close(pipe_fds[1]);
    QByteArray wayland_lines;
    char buffer[4096];
    // Ends when no write end is open any more, which is why the parent closed its own copy first.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        wayland_lines.append(buffer, n);
    int status = 0;
    ::waitpid(child, &status, 0);
    // value() yields an empty string for a line that never came, so a child that ended early gives
    // empty figures instead of an index out of range.
    const QStringList lines = QString::fromUtf8(wayland_lines).split(QLatin1Char('\n'));
    const Figure wayland_press = Figure::parse(lines.value(0));
    const Figure portal = Figure::parse(lines.value(1));
    const Figure grim = Figure::parse(lines.value(2));

    // Starts only after the child has been waited for, so the two measurements do not compete for
    // the processor.
    if (!start_x_session(kOutput))
        return 1;
    Figure x11_press;
    {
        QApplication app(argc, argv);
        QProcess* pattern = show_pattern(QStringLiteral(QM_PATTERN_WINDOW), QProcessEnvironment::systemEnvironment());
        if (!wait_window(kPatternWindowTitle) || !wait_painted()) {
            std::fprintf(stderr, "the text page did not show\n");
            return 1;
        }
        PointerScreenGrabber grabber;
        x11_press = press_to_shown(grabber, runs);
        pattern->kill();
        pattern->waitForFinished();
        delete pattern;
    }
    XSession::stop();

    std::printf("Capture, %dx%d, median (min-max) ms of %d runs\n\n", kOutput.width(), kOutput.height(), runs);
    std::printf("%-36s %-22s %-22s\n", "", "X11 (Xvfb, X11 grab)", "Wayland (sway, portal)");
    std::printf("%-36s %-22s %-22s\n", "press -> selection window shown", qPrintable(x11_press.text()),
                qPrintable(wayland_press.text()));
    std::printf("%-36s %-22s %-22s\n", "portal call alone", "-", qPrintable(portal.text()));
    std::printf("%-36s %-22s %-22s\n", "grim alone (what the back end runs)", "-", qPrintable(grim.text()));
    // The exit code depends on the two press series alone; a failed Wayland session shows up here
    // as an empty one.
    return x11_press.ms.empty() || wayland_press.ms.empty() ? 1 : 0;
}
