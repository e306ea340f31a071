// Start-up time (process start → window managed on the X server) of Quillmere
// side by side with a bare Qt Widgets window, then Quillmere's CPU use and
// resident memory over 10 s of idling.
// Runs in an Xvfb + openbox session of its own:
//   build/bench/startup_bench [runs] [another quillmere to start in the same turns]

#include "bench_figures.h"
#include "x_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

const QString kMainTitle = QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition");

// CPU milliseconds the process's threads alive now have run (the scheduler's
// nanoseconds: clock ticks are too coarse for one start).
double cpu_ms_of_threads(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double ns = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').first().toDouble();
    }
    return ns / 1e6;
}

// Milliseconds from starting `program` until its window is a managed client;
// `cpu_ms`, when given, gets the CPU time the process had used by then.
double time_to_window(const QString& program, const QString& title, QProcess& process, const QStringList& args = {},
                      double* cpu_ms = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    process.waitForStarted();
    while (!find_window(title, process.processId())) {
        if (process.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "%s ended without a window: %s\n", qPrintable(program),
                         qPrintable(process.readAllStandardError()));
            std::exit(1);
        }
        QThread::usleep(500);
    }
    const double wall_ms = clock.nsecsElapsed() / 1e6;
    if (cpu_ms)
        *cpu_ms = cpu_ms_of_threads(process.processId());
    return wall_ms;
}

double cpu_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    stat.open(QIODevice::ReadOnly);
    const QByteArray line = stat.readAll();
    // Fields after the command name, which ends with ')': utime and stime are 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
}

double rss_mib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QString error;
    if (!XSession::start({}, &error)) {
        std::fprintf(stderr, "X session: %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    QTemporaryDir workdir; // no .env, no key
    const QString quillmere = QStringLiteral(QM_BINARY_DIR "/quillmere");
    const QString bare = QStringLiteral(QM_BINARY_DIR "/bench/bare_window");

    struct Start {
        const char* name;
        QString program;
        QString title;
        QStringList args;
        std::vector<double> wall_ms, cpu_ms;
    };
    std::vector<Start> starts{
        {"quillmere", quillmere, kMainTitle, {}, {}, {}},
        {"bare empty Qt window", bare, QStringLiteral("bare"), {}, {}, {}},
        {"bare window with one label", bare, QStringLiteral("bare"), {QStringLiteral("text")}, {}, {}},
        {"the same widgets in plain Qt", bare, QStringLiteral("bare"), {QStringLiteral("widgets")}, {}, {}},
    };
    // Another build of the program (an older one, say) to compare in the same turns.
    if (argc > 2)
        starts.push_back({"quillmere given", QString::fromLocal8Bit(argv[2]), kMainTitle, {}, {}, {}});

    // Taken in turns, so that a busy moment of the machine hits all alike.
    for (int i = 0; i < runs; ++i) {
        for (Start& start : starts) {
            QProcess process;
            process.setWorkingDirectory(workdir.path());
            double cpu = 0;
            start.wall_ms.push_back(time_to_window(start.program, start.title, process, start.args, &cpu));
            start.cpu_ms.push_back(cpu);
            process.kill();
            process.waitForFinished();
        }
    }
    // The CPU time is far less sensitive to the machine's load than the wall time.
    std::printf("median of %d runs: start to window (wall), CPU time of the process when its window is seen\n", runs);
    const Start& ours = starts.front();
    for (const Start& start : starts)
        std::printf("  %-30s %6.1f ms  %6.1f ms CPU  (quillmere / it: %.2f, CPU %.2f)\n", start.name,
                    median(start.wall_ms), median(start.cpu_ms), median(ours.wall_ms) / median(start.wall_ms),
                    median(ours.cpu_ms) / median(start.cpu_ms));
    if (starts.size() > 4)
        std::printf("  quillmere given / the same widgets in plain Qt: %.2f, CPU %.2f\n",
                    median(starts.back().wall_ms) / median(starts[3].wall_ms),
                    median(starts.back().cpu_ms) / median(starts[3].cpu_ms));

    QProcess idle;
    idle.setWorkingDirectory(workdir.path());
    time_to_window(quillmere, kMainTitle, idle);
    QThread::sleep(2);
    const double cpu_before = cpu_seconds(idle.processId());
    QThread::sleep(10);
    const double cpu_after = cpu_seconds(idle.processId());
    std::printf("idle over 10 s: CPU %.2f %%, resident memory %.1f MiB\n", (cpu_after - cpu_before) / 10 * 100,
                rss_mib(idle.processId()));
    idle.kill();
    idle.waitForFinished();
    XSession::stop();
    return 0;
}
