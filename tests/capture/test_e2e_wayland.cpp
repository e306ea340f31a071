// Capture on a Wayland desktop, in a headless sway session with the Screenshot
// portal (tests/e2e/wayland_session.h): a native Wayland window and an X11
// window side by side, and what the portal hands out must be what the
// compositor shows (grim's picture of the output).

#include "capture/screenshot_portal.h"
#include "wayland_session.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

const QSize kOutput(1280, 720);
// Where the test puts its windows, in layout coordinates.
const QRect kNative(40, 40, 620, 400);
const QRect kX11(560, 240, 620, 400);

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

    // A pattern window, as a native Wayland client or through XWayland,
    // floated to `rect`.
    bool show_pattern(QProcess& process, const QString& platform, const QStringList& style, const QRect& rect,
                      const SwayMatch& match, const QString& criteria)
    {
        QProcessEnvironment env = WaylandSession::environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(WaylandSession::program(QStringLiteral("pattern_window")),
                      QStringList{QStringLiteral("0"), QStringLiteral("0"), QString::number(rect.width()),
                                  QString::number(rect.height())}
                          + style);
        if (!process.waitForStarted(10000) || !wait_sway_window(match))
            return false;
        // sway places new floating windows itself; put this one where it belongs.
        if (!sway_command(QStringLiteral("%1 move absolute position %2 %3, resize set %4 %5")
                              .arg(criteria)
                              .arg(rect.x())
                              .arg(rect.y())
                              .arg(rect.width())
                              .arg(rect.height())))
            return false;
        return bool(wait_sway_window([&](const QJsonObject& node) { return match(node) && sway_rect(node) == rect; }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(show_pattern(native_, QStringLiteral("wayland"), {}, kNative,
                             native_window(QStringLiteral("pattern_window")),
                             QStringLiteral("[app_id=\"pattern_window\"]")));
        QVERIFY(show_pattern(x11_, QStringLiteral("xcb"), {QStringLiteral("text")}, kX11,
                             x11_window(QStringLiteral("pattern_window")),
                             QStringLiteral("[class=\"pattern_window\"]")));
    }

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
};

QM_WAYLAND_MAIN(TestE2eWayland, {1280, 720}, {QStringLiteral(QM_PATTERN_WINDOW)})
#include "test_e2e_wayland.moc"
