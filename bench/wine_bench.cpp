// The Windows program under Wine beside the Linux build, in one Xvfb + openbox
// session, taken in turns so that a busy moment hits both alike:
//   - start-up: process start -> main window managed by the window manager;
//   - Enter -> PNG: from starting `xdotool key Return` on a drawn selection
//     until the screenshot file is there and reads as a whole PNG.
// The first Wine start (a fresh or cold prefix) is shown apart. Needs the zip
// of scripts/build-windows.sh.
// Usage: build/bench/wine_bench [runs]

#include "bench_figures.h"
#include "pattern_window.h"
#include "road.h"
#include "wine_run.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QRect kRegion(800, 300, 240, 140);

void print_row(const char* name, const std::vector<double>& v)
{
    if (v.empty()) {
        std::printf("  %-28s no run succeeded\n", name);
        return;
    }
    std::printf("  %-28s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", name, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

QString png_in(const QString& dir)
{
    const QStringList pngs = QDir(dir).entryList({QStringLiteral("screenshot_*.png")}, QDir::Files);
    return pngs.isEmpty() ? QString() : QDir(dir).filePath(pngs.first());
}

struct Program {
    QString program;
    QStringList args;
    QString prefix; // empty: the Linux build
};

void prepare(AppProcess& app, const Program& p)
{
    if (!p.prefix.isEmpty())
        wine_environment(app.env, p.prefix);
}

// Start-up in ms, or -1.
double startup(const Program& p)
{
    AppProcess app;
    prepare(app, p);
    QElapsedTimer clock;
    clock.start();
    if (!app.start(p.program, p.args) || !app.wait_main_window(60000))
        return -1;
    const double ms = clock.nsecsElapsed() / 1e6;
    press_button(app, ExitButton);
    app.wait_exit(30000);
    return ms;
}

// Enter -> PNG in ms, or -1. Without a key the job ends in a message box.
double enter_to_png(const Program& p)
{
    AppProcess app;
    prepare(app, p);
    if (!app.start(p.program, p.args) || !app.wait_main_window(60000))
        return -1;
    const QList<QPoint> buttons = main_buttons_clear_of(app, kRegion);
    if (buttons.size() != 5)
        return -1;
    const auto selection = press_simplify(app, buttons);
    if (!selection)
        return -1;
    drag(kRegion.topLeft(), kRegion.bottomRight() + QPoint(1, 1));
    QElapsedTimer clock;
    clock.start();
    QProcess enter;
    enter.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    double ms = -1;
    while (clock.elapsed() < 30000) {
        const QString png = png_in(app.workdir.path());
        if (!png.isEmpty() && QImageReader(png).canRead() && !QImageReader(png).read().isNull()) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    enter.waitForFinished();
    dismiss_box(app);
    press_button(app, ExitButton);
    app.wait_exit(30000);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!QFileInfo::exists(windows_zip_path())) {
        std::fprintf(stderr, "no Windows build at %s: run scripts/build-windows.sh\n", qPrintable(windows_zip_path()));
        return 1;
    }
    if (!start_x_session(QSize(1280, 800)))
        return 1;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    const QString exe = unpack_windows_build(windows_zip_path(), dir.path(), &error);
    if (exe.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString prefix = QStringLiteral(QM_BINARY_DIR "/bench/wineprefix");
    QDir().mkpath(prefix);
    const Program wine{wine_loader(), {exe}, prefix};
    const Program native{QStringLiteral(QM_BINARY_DIR "/quillmere"), {}, {}};

    PatternWindow pattern(PatternLook::Flat, kRegion);
    pattern.show();

    const bool new_prefix = !QFileInfo::exists(QDir(prefix).filePath(QStringLiteral("system.reg")));
    wineserver(prefix, {QStringLiteral("-k")});
    const double first = startup(wine);
    std::printf("first Wine start, no wineserver running, %s prefix: %.0f ms\n", new_prefix ? "new" : "existing",
                first);
    // One server for the runs, as while a user works.
    wineserver(prefix, {QStringLiteral("-p60")});

    std::vector<double> start_wine, start_linux, png_wine, png_linux;
    for (int i = 0; i < runs; ++i) {
        if (const double ms = startup(native); ms >= 0)
            start_linux.push_back(ms);
        if (const double ms = startup(wine); ms >= 0)
            start_wine.push_back(ms);
    }
    for (int i = 0; i < runs; ++i) {
        if (const double ms = enter_to_png(native); ms >= 0)
            png_linux.push_back(ms);
        if (const double ms = enter_to_png(wine); ms >= 0)
            png_wine.push_back(ms);
    }
    std::printf("start-up to the main window (wineserver running):\n");
    print_row("quillmere (Linux build)", start_linux);
    print_row("quillmere.exe under Wine", start_wine);
    std::printf("Enter -> PNG of a %d x %d region (from starting xdotool key Return):\n", kRegion.width(),
                kRegion.height());
    print_row("quillmere (Linux build)", png_linux);
    print_row("quillmere.exe under Wine", png_wine);

    wineserver(prefix, {QStringLiteral("-k")});
    XSession::stop();
    return 0;
}
