// Memory over many whole jobs: the real program in an Xvfb + openbox session of
// its own, against the local HTTPS stand-in of the Gemini API. Each job is the
// button, a drag, Enter, the request, the files and the result overlay; the
// next one starts once the status line says "Done". The program's resident
// memory (VmRSS) is printed every 50 jobs, then the growth per job after a
// warm-up of 50 jobs.
// Usage: build/bench/soak_bench [jobs=500] [program]
// `program` may be a wrapper that execs the real one (e.g. under heaptrack).

#include "bench_stand_in.h"
#include "pattern_window.h"
#include "road.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScreen>

#include <cstdio>
#include <optional>

namespace {

const QSize kDesktop(1280, 800);
const QRect kRegion(780, 440, 400, 240); // clear of the main window at the top-left corner
const QString kDone = QStringLiteral("Done \u2713");
constexpr int kWarmUp = 50;
constexpr int kEvery = 50;

// Resident memory of `pid` in KiB, from /proc; nullopt once it is gone.
std::optional<long> resident_kib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return std::nullopt;
}

int count_done(AppProcess& app)
{
    int n = 0;
    for (const QString& s : app.statuses())
        n += s.startsWith(kDone) ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QM_BINARY_DIR "/quillmere");
    if (!start_x_session(kDesktop))
        return 1;
    int rc = 0;
    {
        QApplication qapp(argc, argv);
        PatternWindow text(PatternLook::Text);
        text.show();

        BenchStandIn stand_in;
        if (!stand_in.ready())
            return 1;
        stand_in.mock().set_answer(QStringLiteral("gemini-flash-latest"),
                        text_answer("- The meeting is on Friday now.\\n- Bring the signed forms.\\n- Bring the keys."));

        AppProcess app;
        stand_in.hand_to(app, QStringLiteral("soak-key"));
        if (!app.start(program)) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        // A slow start (under a profiler) may not have painted the buttons yet.
        QList<QPoint> buttons;
        for (QDeadlineTimer painted(60000); buttons.size() != 5 && !painted.hasExpired();)
            buttons = main_buttons_clear_of(app, kRegion);
        if (buttons.size() != 5) {
            std::fprintf(stderr, "the main window's buttons were not found; the program said:\n%s\n",
                         app.std_err().constData());
            return 1;
        }

        std::printf("%6s %10s\n", "job", "RSS KiB");
        std::optional<long> warm;
        long last = 0;
        for (int job = 1; job <= jobs; ++job) {
            const int before = count_done(app);
            if (!select_region(app, buttons, kRegion)) {
                std::fprintf(stderr, "job %d: the selection did not end\n", job);
                rc = 1;
                break;
            }
            QDeadlineTimer deadline(20000);
            while (count_done(app) == before && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (count_done(app) == before) {
                std::fprintf(stderr, "job %d: no \"Done\"; last status: %s\n", job,
                             qPrintable(app.statuses().value(app.statuses().size() - 1)));
                rc = 1;
                break;
            }
            if (job == 1 || job % kEvery == 0) {
                const std::optional<long> rss = resident_kib(app.pid());
                if (!rss)
                    break;
                std::printf("%6d %10ld\n", job, *rss);
                std::fflush(stdout);
                if (job == kWarmUp)
                    warm = *rss;
                last = *rss;
                if (job > kWarmUp && warm)
                    std::printf("       %+.2f KiB/job since job %d\n", double(last - *warm) / (job - kWarmUp), kWarmUp);
            }
            // The working folder would fill with one pair per second.
            for (const QString& f : QDir(app.workdir.path()).entryList({QStringLiteral("screenshot_*")}, QDir::Files))
                QFile::remove(app.file_path(f));
        }
        app.kill();
    }
    XSession::stop();
    return rc;
}
