// Start-up time (process start → window managed on the X server) of Quillmere
// side by side with a bare Qt Widgets window, then Quillmere's CPU use and
// resident memory over 10 s of idling.
// Runs in an Xvfb + openbox session of its own:
//   build/bench/startup_bench [runs]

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
    while (!find_window(title, process.processId()))
        QThread::usleep(500);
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

    // Taken in turns, so that a busy moment of the machine hits all alike.
    const QList<QStringList> floors{{}, {QStringLiteral("text")}, {QStringLiteral("widgets")}};
    std::vector<double> ours, ours_cpu;
    std::vector<std::vector<double>> floor_ms(floors.size()), floor_cpu(floors.size());
    for (int i = 0; i < runs; ++i) {
        for (qsizetype turn = -1; turn < floors.size(); ++turn) {
            QProcess process;
            process.setWorkingDirectory(workdir.path());
            double cpu = 0;
            if (turn < 0) {
                ours.push_back(time_to_window(quillmere, kMainTitle, process, {}, &cpu));
                ours_cpu.push_back(cpu);
            } else {
                floor_ms[turn].push_back(time_to_window(bare, QStringLiteral("bare"), process, floors[turn], &cpu));
                floor_cpu[turn].push_back(cpu);
            }
            process.kill();
            process.waitForFinished();
        }
    }
    const char* names[] = {"bare empty Qt window", "bare window with one label", "the same widgets in plain Qt"};
    std::printf("start-up to window, median of %d runs: quillmere %.1f ms\n", runs, median(ours));
    for (qsizetype f = 0; f < floors.size(); ++f)
        std::printf("  %-30s %6.1f ms  (quillmere / it: %.2f)\n", names[f], median(floor_ms[f]),
                    median(ours) / median(floor_ms[f]));
    // Far less sensitive to the machine's load than the wall time above.
    std::printf("CPU time of the process when its window is seen, median: quillmere %.1f ms\n", median(ours_cpu));
    for (qsizetype f = 0; f < floors.size(); ++f)
        std::printf("  %-30s %6.1f ms  (quillmere / it: %.2f)\n", names[f], median(floor_cpu[f]),
                    median(ours_cpu) / median(floor_cpu[f]));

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
