// The result overlay on a real X server with a window manager. The overlay
// cannot yet come out of a simplify run here, so this process plays the
// program: it builds the main window and shows the overlay itself.

#include "app/main_window.h"
#include "overlay/overlay_texts.h"
#include "overlay/result_overlay.h"
#include "x_session.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString kOverlayTitle = user_text::kResultWindowTitle;

// A plain window under the overlay that records where it was pressed.
class ClickRecorder : public QWidget {
public:
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses << event->globalPosition().toPoint(); }
};

// Ghost-mode changes the overlay's input shape through this process's own X
// connection, which Qt flushes when its event loop next runs; xdotool's click
// comes through another connection. A round trip on ours puts the shape in
// place before the click is sent.
void sync_with_x_server()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QPushButton* button(QWidget* overlay, const QString& prefix)
{
    for (auto* b : overlay->findChildren<QPushButton*>())
        if (b->text().startsWith(prefix))
            return b;
    return nullptr;
}

// A widget point in root coordinates, from the X server's idea of where the
// overlay is.
QPoint on_screen(XWindowId overlay_id, QWidget* overlay, QWidget* w, QPoint at)
{
    return window_geometry(overlay_id).topLeft() + w->mapTo(overlay, at);
}

struct Scene {
    MainWindow app{SimplifySteps{}};
    XWindowId main_id = 0;
    XWindowId overlay_id = 0;
    ResultOverlay* overlay = nullptr;

    // Main window to the right, overlay at the top left.
    bool show_overlay(double x, double y)
    {
        app.move(540, 240);
        app.show();
        if (!QTest::qWaitForWindowExposed(&app))
            return false;
        main_id = app.winId();
        app.show_result_overlay(QStringLiteral("A plain explanation of the text."), QPointF(x, y));
        overlay = app.findChild<ResultOverlay*>();
        const auto found = wait_window(kOverlayTitle, 10000, QCoreApplication::applicationPid());
        if (!found)
            return false;
        overlay_id = *found;
        return QTest::qWaitForWindowExposed(overlay);
    }
};

} // namespace

class TestE2eOverlay : public QObject {
    Q_OBJECT

private slots:
    void shows_at_its_position_above_other_windows()
    {
        Scene scene;
        QVERIFY(scene.show_overlay(60.9, 45));
        QCOMPARE(scene.overlay_id, XWindowId(scene.overlay->winId()));
        QCOMPARE(window_title(scene.overlay_id), kOverlayTitle);
        QTRY_COMPARE(window_geometry(scene.overlay_id).topLeft(), QPoint(60, 45));
        QTRY_VERIFY(net_wm_state(scene.overlay_id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        if (qEnvironmentVariableIsSet("QM_SHOT_DIR"))
            grab_window(scene.overlay_id).save(qEnvironmentVariable("QM_SHOT_DIR") + "/result-overlay.png");
    }

    void ghost_mode_lets_clicks_through_until_alt_g()
    {
        ClickRecorder below;
        below.setWindowTitle(QStringLiteral("below"));
        below.setGeometry(0, 0, 530, 700);
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));

        Scene scene;
        QVERIFY(scene.show_overlay(40, 40));
        ResultOverlay* overlay = scene.overlay;
        QTRY_COMPARE(window_geometry(scene.overlay_id).topLeft(), QPoint(40, 40));
        QPushButton* ghost = button(overlay, QStringLiteral("Ghost-mode"));
        QPushButton* close = button(overlay, QStringLiteral("Close"));
        const QPoint ghost_at = on_screen(scene.overlay_id, overlay, ghost, ghost->rect().center());
        const QPoint close_at = on_screen(scene.overlay_id, overlay, close, close->rect().center());
        QVERIFY(QRect(0, 0, 530, 800).contains(close_at));

        click_at(ghost_at.x(), ghost_at.y());
        QTRY_VERIFY(overlay->is_ghost());
        QCOMPARE(ghost->text(), user_text::kGhostModeOn);
        sync_with_x_server();

        // "Close" is under the pointer, but the click lands on the window below.
        click_at(close_at.x(), close_at.y());
        QTRY_COMPARE(below.presses.size(), 1);
        QCOMPARE(below.presses.first(), close_at);
        QVERIFY(overlay->is_open());
        QVERIFY(find_window(kOverlayTitle, QCoreApplication::applicationPid()));
        QVERIFY(net_wm_state(scene.overlay_id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));

        // Alt+G with the main window focused switches it back...
        activate_window(scene.main_id);
        QTRY_COMPARE(active_window(), std::optional<XWindowId>(scene.main_id));
        key(QStringLiteral("alt+g"));
        QTRY_VERIFY(!overlay->is_ghost());
        QCOMPARE(ghost->text(), user_text::kGhostModeOff);
        sync_with_x_server();

        // ...and then "Close" closes it.
        QPointer<ResultOverlay> watched = overlay;
        click_at(close_at.x(), close_at.y());
        QVERIFY(wait_window_gone(scene.overlay_id));
        QTRY_VERIFY(watched.isNull());
        QCOMPARE(below.presses.size(), 1);
    }

    void dragging_the_header_moves_it_by_the_pointer_offset()
    {
        Scene scene;
        QVERIFY(scene.show_overlay(100, 80));
        QTRY_COMPARE(window_geometry(scene.overlay_id).topLeft(), QPoint(100, 80));
        auto* header = scene.overlay->findChild<QWidget*>(QStringLiteral("header"));
        const QPoint from = on_screen(scene.overlay_id, scene.overlay, header, QPoint(header->width() - 4, 5));
        const QPoint by(150, 90);
        drag(from, from + by);
        QTRY_COMPARE(window_geometry(scene.overlay_id).topLeft(), QPoint(100, 80) + by);
        QCOMPARE(scene.overlay->pos(), QPoint(100, 80) + by);
    }
};

QM_E2E_MAIN(TestE2eOverlay)
#include "test_e2e_overlay.moc"
