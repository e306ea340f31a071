// Capture on a Wayland desktop, in a headless sway session with the Screenshot
// portal (tests/e2e/wayland_session.h): a native Wayland window and an X11
// window overlapping. What the portal hands out, and what the real program
// saves of the region the user drags over both, must be what the compositor
// shows (grim's picture of the output). Forced onto the X11 grab, which sees
// nothing through XWayland, the program must say so and send nothing.

#include "app/app_texts.h"
#include "capture/capture_texts.h"
#include "capture/screenshot_portal.h"
#include "capture/selection_window.h"
#include "pattern_window.h"
#include "road.h"
#include "tests/support/gemini_mock.h"
#include "wayland_session.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QSize kOutput(1280, 720);
// Where the test puts its windows, in layout coordinates.
const QRect kNative(40, 40, 620, 400);
const QRect kX11(560, 240, 620, 400);
// Where the user drags, over both; the main window stays below it.
const QRect kRegion(100, 100, 900, 300);
const QPoint kMainWindowAt(20, 470);
const QString kFlash = QStringLiteral("gemini-flash-latest");

void xdotool(const QStringList& args)
{
    QString error;
    session_tool(QStringLiteral("xdotool"), args, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
}

void mouse_to(QPoint p)
{
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// XWayland's X11 clients miss a click right after the pointer came in:
// move once more within the window first.
void click(QPoint p)
{
    mouse_to(p - QPoint(1, 0));
    mouse_to(p);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void drag_over(const QRect& region)
{
    mouse_to(region.topLeft() - QPoint(1, 0));
    mouse_to(region.topLeft());
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    constexpr int kSteps = 6;
    const QPoint to = region.topLeft() + QPoint(region.width(), region.height());
    for (int i = 1; i <= kSteps; ++i)
        mouse_to(region.topLeft() + (to - region.topLeft()) * i / kSteps);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

SwayMatch titled(const QString& title, qint64 pid)
{
    return SwayMatch(
        [=](const QJsonObject& node) {
            return node.value(QStringLiteral("name")).toString() == title
                && node.value(QStringLiteral("pid")).toInteger() == pid;
        },
        QStringLiteral("the window \"%1\" of pid %2").arg(title).arg(pid));
}

// The number of pixels in which two pictures differ; -1 when their sizes do.
qint64 differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            count += (p[col] & 0xffffff) != (q[col] & 0xffffff);
    }
    return count;
}

} // namespace

class TestE2eWayland : public QObject {
    Q_OBJECT

    QProcess native_;
    QProcess x11_;
    Road road_;

    // The program in the session, on XWayland as on any Wayland desktop,
    // against the local stand-in; `wayland` false takes the Wayland variables
    // away, as a session started without them would.
    void start_program(AppProcess& app, bool wayland)
    {
        QProcessEnvironment env = WaylandSession::environment();
        for (const QString& name : app.env.keys())
            if (name.startsWith(QLatin1String("QT_")))
                env.insert(name, app.env.value(name));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program picks xcb itself
        if (!wayland) {
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        }
        app.env = env;
        road_.hand_to(app, QStringLiteral("wayland-e2e-key"));
        QVERIFY(app.start(WaylandSession::program(QStringLiteral("quillmere"))));
    }

    // The main window moved below the region; the centre of its "Select &
    // Simplify" button, found in the compositor's picture.
    std::optional<QPoint> simplify_button(AppProcess& app)
    {
        const auto window = wait_sway_window(titled(user_text::kMainWindowTitle, app.pid()));
        if (!window)
            return std::nullopt;
        const QString criteria = QStringLiteral("[pid=%1]").arg(app.pid());
        if (!sway_command(QStringLiteral("%1 move absolute position %2 %3")
                              .arg(criteria)
                              .arg(kMainWindowAt.x())
                              .arg(kMainWindowAt.y())))
            return std::nullopt;
        std::optional<QPoint> found;
        QDeadlineTimer deadline(15000);
        while (!found && !deadline.hasExpired()) {
            const auto node = sway_node(titled(user_text::kMainWindowTitle, app.pid()));
            if (!node || sway_rect(*node).topLeft() != kMainWindowAt)
                continue;
            const QRect rect = sway_rect(*node);
            const QList<QPoint> buttons = find_main_buttons(grim_shot().copy(rect));
            if (buttons.size() == 5)
                found = rect.topLeft() + buttons[SimplifyButton];
        }
        if (!found)
            qWarning("Waited 15 s for the main window's five buttons at %d,%d in the compositor's picture; sway "
                     "shows: %s",
                     kMainWindowAt.x(), kMainWindowAt.y(), qPrintable(sway_windows()));
        return found;
    }

    // A pattern window, as a native Wayland client or through XWayland,
    // floated to `rect`; what went wrong, or nothing.
    QString show_pattern(QProcess& process, const QString& platform, PatternLook look, const QRect& rect,
                         const SwayMatch& match, const QString& criteria)
    {
        QProcessEnvironment env = WaylandSession::environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(WaylandSession::program(QStringLiteral("pattern_window")),
                      pattern_window_arguments(QRect(QPoint(), rect.size()), look));
        if (!process.waitForStarted(10000))
            return QStringLiteral("pattern_window (%1) did not start: %2").arg(platform, process.errorString());
        const auto ended = [&] {
            return process.state() == QProcess::NotRunning
                ? QStringLiteral(" (pattern_window ended with exit code %1)").arg(process.exitCode())
                : QString();
        };
        if (!wait_sway_window(match))
            return QStringLiteral("%1 did not show%2").arg(match.what(), ended());
        // sway places new floating windows itself; put this one where it belongs.
        if (!sway_command(QStringLiteral("%1 move absolute position %2 %3, resize set %4 %5")
                              .arg(criteria)
                              .arg(rect.x())
                              .arg(rect.y())
                              .arg(rect.width())
                              .arg(rect.height())))
            return QStringLiteral("sway did not move %1").arg(match.what());
        const SwayMatch placed([&](const QJsonObject& node) { return match(node) && sway_rect(node) == rect; },
                               QStringLiteral("%1 at %2,%3 %4x%5")
                                   .arg(match.what())
                                   .arg(rect.x())
                                   .arg(rect.y())
                                   .arg(rect.width())
                                   .arg(rect.height()));
        if (!wait_sway_window(placed))
            return QStringLiteral("%1 did not arrive%2").arg(placed.what(), ended());
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(road_.set_up(), qPrintable(road_.error()));
        QString error = show_pattern(native_, QStringLiteral("wayland"), PatternLook::Blocks, kNative,
                                     native_window(QStringLiteral("pattern_window")),
                                     QStringLiteral("[app_id=\"pattern_window\"]"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error =
            show_pattern(x11_, QStringLiteral("xcb"), PatternLook::Text, kX11,
                         x11_window(QStringLiteral("pattern_window")), QStringLiteral("[class=\"pattern_window\"]"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        QVERIFY2(road_.open_stand_in(), qPrintable(road_.error()));
        road_.mock().set_answer(kFlash, text_answer("Two windows, one native."));
    }

    void cleanup() { road_.close_stand_in(); }

    void cleanupTestCase()
    {
        for (QProcess* p : {&native_, &x11_}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // The portal's picture is the compositor's, pixel for pixel, native and
    // X11 windows alike, and it comes in time.
    void portal_shows_what_the_compositor_shows()
    {
        // Both windows painted: grim shows their pixels (white pages).
        QImage reference;
        QTRY_VERIFY_WITH_TIMEOUT((reference = grim_shot()).pixel(kNative.center()) != reference.pixel(0, 0)
                                     && reference.pixel(kX11.bottomRight() - QPoint(5, 5)) != reference.pixel(0, 0),
                                 10000);
        QCOMPARE(reference.size(), kOutput);

        TimerDeadline deadline;
        ScreenshotPortal portal(QDBusConnection::sessionBus(), deadline);
        QSignalSpy taken(&portal, &ScreenshotPortal::taken);
        QSignalSpy failed(&portal, &ScreenshotPortal::failed);
        portal.request();
        QTRY_VERIFY_WITH_TIMEOUT(!taken.isEmpty() || !failed.isEmpty(), 15000);
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        const QImage shot = taken.first().first().value<QImage>();
        QCOMPARE(differing_pixels(shot, reference), 0);
    }

    // The whole road through XWayland: press, drag over the native and the
    // X11 window, Enter. The PNG holds what the compositor showed there, and
    // the answer comes back.
    void program_captures_through_the_portal()
    {
        AppProcess app;
        start_program(app, true);
        const auto button = simplify_button(app);
        QVERIFY(button);
        const QImage reference = grim_shot();

        click(*button);
        const auto overlay = wait_sway_window(SwayMatch(
            [&](const QJsonObject& node) {
                return titled(QString::fromLatin1(kSelectionWindowTitle), app.pid())(node)
                    && node.value(QStringLiteral("focused")).toBool()
                    && sway_rect(node) == QRect(QPoint(0, 0), kOutput);
            },
            QStringLiteral("the selection window, focused, over the whole output")));
        QVERIFY2(overlay, qPrintable(app.statuses().join(QStringLiteral(" | "))));
        drag_over(kRegion);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        QTRY_VERIFY2_WITH_TIMEOUT(!saved_png(app).isEmpty(), qPrintable(app.statuses().join(QStringLiteral(" | "))),
                                  15000);
        const QImage png(app.file_path(saved_png(app)));
        QCOMPARE(png.size(), kRegion.size());
        QCOMPARE(differing_pixels(png, reference.copy(kRegion)), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(app.statuses().last().startsWith(QStringLiteral("Done")),
                                  qPrintable(app.statuses().join(QStringLiteral(" | "))), 15000);
        QCOMPARE(road_.mock().request_count(), 1);
        QVERIFY(app.dialogs().isEmpty());
    }

    // Without the Wayland variables the program grabs through XWayland and
    // gets an all-black picture: it must say so, and save and send nothing.
    void blank_x11_grab_is_refused()
    {
        AppProcess app;
        start_program(app, false);
        const auto button = simplify_button(app);
        QVERIFY(button);
        click(*button);
        QTRY_COMPARE_WITH_TIMEOUT(app.dialogs(), QStringList{user_text::kEmptyGrab}, 15000);
        QCOMPARE(app.statuses().last(), user_text::error_status(user_text::kEmptyGrab));
        QVERIFY(QDir(app.workdir.path()).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty());
        QCOMPARE(road_.mock().request_count(), 0);
    }
};

// The program with its late module beside it, as it is built.
QM_WAYLAND_MAIN(TestE2eWayland, {1280, 720},
                {QStringLiteral(QM_PATTERN_WINDOW), QStringLiteral(QM_BINARY_DIR "/quillmere"),
                 QStringLiteral(QM_BINARY_DIR "/quillmere-late.so")})
#include "test_e2e_wayland.moc"
