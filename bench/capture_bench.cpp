// Region capture figures, in an Xvfb + openbox session of its own (2560 x 1440,
// a full-screen page of dense text):
//   - Enter -> PNG file complete, and the PNG's size, for 800 x 600 and
//     1920 x 1080 regions, beside `scrot -a X,Y,W,H` and `maim -g WxH+X+Y`
//     writing the same region (their whole run: they grab at start). Ours runs
//     from the Return key event reaching the overlay; the figure from starting
//     `xdotool key Return` is shown too;
//   - press -> selection overlay shown (job start to the overlay's first paint);
//   - crop + PNG encode + write alone at several writer qualities (Qt's zlib
//     level (100 - q) * 9 / 91; -1 is the default, level 6), to show why the
//     capture writes at 70.
// Usage: build/bench/capture_bench [runs]

#include "bench_figures.h"
#include "bench_road.h"
#include "capture/capture_to_png.h"
#include "capture/screen_source.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

namespace {

const QSize kDesktop(2560, 1440);

struct Figure {
    std::vector<double> ms;
    qint64 bytes = 0;
};

// A peer's whole run, process start to exit.
Figure run_peer(const QString& program, const QStringList& args, const QString& file, int runs)
{
    Figure f;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(file);
        QProcess p;
        const double t0 = now_ms();
        p.start(program, args);
        p.waitForFinished(30000);
        f.ms.push_back(now_ms() - t0);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    }
    f.bytes = QFileInfo(file).size();
    return f;
}

// Watches the selection overlay: its first paint, and the Enter it receives.
class OverlayWatch : public QObject {
public:
    double painted_at = 0;
    double enter_at = 0;
    QEventLoop shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow() || w->windowTitle() != QLatin1String(kSelectionWindowTitle))
            return false;
        if (painted_at == 0 && event->type() == QEvent::Paint) {
            QMetaObject::invokeMethod( // after the paint
                this,
                [this] {
                    painted_at = now_ms();
                    shown.quit();
                },
                Qt::QueuedConnection);
        } else if (enter_at == 0 && event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            enter_at = now_ms();
        }
        return false;
    }
};

struct OursRun {
    double press_to_overlay = 0;
    double enter_to_png = 0; // from the key event reaching the overlay
    double xdotool_to_png = 0; // from starting `xdotool key Return`
    qint64 bytes = 0;
};

OursRun run_ours(const QRect& region)
{
    OursRun run;
    OverlayWatch watch;
    qApp->installEventFilter(&watch);
    mouse_move(kDesktop.width() / 2, kDesktop.height() / 2);

    QEventLoop done;
    double done_at = 0;
    ScreenshotFile file;
    const double pressed = now_ms();
    SelectionScreenSource(system_selection_sources()).select([&](const SelectionOutcome& outcome) {
        // The PNG is written off the UI thread, as the job does.
        std::thread([&, outcome] {
            try {
                if (!outcome.selection)
                    std::rethrow_exception(outcome.error);
                file = save_selection_png(*outcome.selection);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "capture failed: %s\n", e.what());
            }
            done_at = now_ms();
            QMetaObject::invokeMethod(&done, &QEventLoop::quit, Qt::QueuedConnection);
        }).detach();
    });
    watch.shown.exec();
    run.press_to_overlay = watch.painted_at - pressed;

    const auto overlay = wait_window(QString::fromUtf8(kSelectionWindowTitle));
    while (active_window() != overlay)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
    // Let the overlay take in the drag before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QProcess enter;
    const double t0 = now_ms();
    enter.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    done.exec();
    run.enter_to_png = done_at - watch.enter_at;
    run.xdotool_to_png = done_at - t0;
    enter.waitForFinished();
    qApp->removeEventFilter(&watch);
    run.bytes = QFileInfo(file.name).size();
    QFile::remove(file.name);
    wait_window_gone(*overlay);
    return run;
}

// Crop + encode + write of the same region, at a given writer quality.
Figure encode_only(const QImage& screen, const QRect& region, int quality, int runs)
{
    Figure f;
    const FrozenSelection sel{RegionSelection{region.x(), region.y(), region.width(), region.height(), QPoint()},
                              screen};
    for (int i = 0; i < runs; ++i) {
        const double t0 = now_ms();
        const QImage shot = crop_selection(sel);
        QImageWriter writer(QStringLiteral("encode.png"), "png");
        writer.setQuality(quality);
        writer.write(shot);
        f.ms.push_back(now_ms() - t0);
    }
    f.bytes = QFileInfo(QStringLiteral("encode.png")).size();
    QFile::remove(QStringLiteral("encode.png"));
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    if (!start_x_session(kDesktop))
        return 1;
    int rc = 0;
    {
        QApplication app(argc, argv);
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());

        QProcess page;
        if (!show_text_page(page, kDesktop, QRect(QPoint(), kDesktop)))
            return 1;
        QThread::msleep(300);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();

        std::printf("Capture of a text-heavy screen (Xvfb %dx%d, median of %d runs)\n\n", kDesktop.width(),
                    kDesktop.height(), runs);
        std::printf("%-10s %-28s %10s %12s\n", "region", "tool", "time ms", "PNG bytes");
        for (const QRect& region : {QRect(200, 150, 800, 600), QRect(100, 100, 1920, 1080)}) {
            const QString size = QStringLiteral("%1x%2").arg(region.width()).arg(region.height());
            const QString scrot_file = dir.filePath(QStringLiteral("scrot.png"));
            const Figure scrot = run_peer(
                QStringLiteral("scrot"),
                {QStringLiteral("-o"), QStringLiteral("-a"),
                 QStringLiteral("%1,%2,%3,%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height()),
                 scrot_file},
                scrot_file, runs);
            const QString maim_file = dir.filePath(QStringLiteral("maim.png"));
            const Figure maim = run_peer(
                QStringLiteral("maim"),
                {QStringLiteral("-g"), size + QStringLiteral("+%1+%2").arg(region.x()).arg(region.y()), maim_file},
                maim_file, runs);
            std::vector<double> enter, via_xdotool, press;
            qint64 bytes = 0;
            for (int i = 0; i < runs; ++i) {
                const OursRun r = run_ours(region);
                enter.push_back(r.enter_to_png);
                via_xdotool.push_back(r.xdotool_to_png);
                press.push_back(r.press_to_overlay);
                bytes = r.bytes;
            }
            std::printf("%-10s %-28s %10.1f %12lld\n", qPrintable(size), "scrot -a (whole run)", median(scrot.ms),
                        scrot.bytes);
            std::printf("%-10s %-28s %10.1f %12lld\n", qPrintable(size), "maim -g (whole run)", median(maim.ms),
                        maim.bytes);
            std::printf("%-10s %-28s %10.1f %12lld\n", qPrintable(size), "Quillmere Enter -> PNG", median(enter),
                        bytes);
            std::printf("%-10s %-28s %10.1f\n", qPrintable(size), "  same, from xdotool start", median(via_xdotool));
            std::printf("%-10s %-28s %10.1f\n", qPrintable(size), "Quillmere press -> overlay", median(press));
            for (int quality : {-1, 50, 70, 80}) {
                const Figure f = encode_only(screen, region, quality, runs);
                const QString label = QStringLiteral("  crop+PNG, quality %1").arg(quality);
                std::printf("%-10s %-28s %10.1f %12lld\n", qPrintable(size), qPrintable(label), median(f.ms), f.bytes);
            }
            std::printf("\n");
        }
        page.kill();
        page.waitForFinished();
    }
    XSession::stop();
    return rc;
}
