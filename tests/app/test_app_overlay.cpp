// The main window's part in the result overlay: one at a time, Alt+G from any
// window of ours, and the overlay going with the main window.

#include "app/app_texts.h"
#include "app/main_window.h"
#include "core/always_on_top.h"
#include "overlay/overlay_texts.h"
#include "overlay/result_overlay.h"
#include "settings/settings_window.h"
#include "tests/overlay/recording_window_style.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Matches the beginning only, as the Ghost-mode label changes with its state. Null when the
// overlay has no such button.
QPushButton* button(QWidget* overlay, const QString& prefix)
{
    for (auto* b : overlay->findChildren<QPushButton*>())
        if (b->text().startsWith(prefix))
            return b;
    return nullptr;
}

// deleteLater() only posts an event, which would otherwise wait for an event loop to deliver it.
// Sending the posted deletions here, for all objects, lets a test check at a chosen moment that a
// QPointer has become null.
void flush_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Not the same as the list of children: a closed overlay stays a child, though hidden, until its
// deferred deletion is carried out.
QList<ResultOverlay*> visible_overlays(QWidget& app)
{
    QList<ResultOverlay*> shown;
    for (auto* o : app.findChildren<ResultOverlay*>())
        if (o->isVisible())
            shown << o;
    return shown;
}

// The overlay the main window shows now: the one open among its children.
ResultOverlay* open_overlay(QWidget& app)
{
    for (auto* o : app.findChildren<ResultOverlay*>())
        if (o->is_open())
            return o;
    return nullptr;
}

} // namespace

class TestAppOverlay : public QObject {
    Q_OBJECT

private slots:
    // The states the first overlay may be in when the second one comes; the expectations for the
    // second are the same in each.
    void replaces_the_previous_overlay_data()
    {
        QTest::addColumn<QString>("previous_state");
        QTest::newRow("open") << QStringLiteral("open");
        QTest::newRow("in Ghost-mode") << QStringLiteral("ghost");
        QTest::newRow("closed with Close") << QStringLiteral("closed");
    }

    void replaces_the_previous_overlay()
    {
        QFETCH(QString, previous_state);
        MainWindow app{SimplifySteps{}};
        app.show_result_overlay(QStringLiteral("first"), QPointF(10, 10));
        // A QPointer, because the overlay is deleted during the test and the checks below must see
        // it turn null instead of reading a dangling pointer.
        QPointer<ResultOverlay> previous = open_overlay(app);
        QTimer* previous_timer = restick_job(previous);
        QVERIFY(previous_timer);
        // Puts the old overlay in Ghost-mode, so that the checks on the new one show that this
        // state isn't carried over.
        if (previous_state == QLatin1String("ghost"))
            button(previous, QStringLiteral("Ghost-mode"))->click();
        // Closing hides the overlay and ends its timer at once, but the object lives until the
        // deferred deletion runs. In this row `previous` is therefore already null when the second
        // overlay is made.
        if (previous_state == QLatin1String("closed")) {
            button(previous, QStringLiteral("Close"))->click();
            QVERIFY(!previous->isVisible());
            QVERIFY(!previous->is_open());
            QVERIFY(!restick_job(previous));
            flush_deferred_deletes();
            QVERIFY(previous.isNull());
        }

        app.show_result_overlay(QStringLiteral("second"), QPointF(20, 20));
        ResultOverlay* current = open_overlay(app);
        // In the "closed" row `previous` is null, so this only shows that there is a current
        // overlay; in the other rows it shows that a new object was made.
        QVERIFY(current != previous);
        QCOMPARE(current->content(), QStringLiteral("second"));
        QVERIFY(!current->is_ghost());
        QCOMPARE(button(current, QStringLiteral("Ghost-mode"))->text(), user_text::kGhostModeOff);
        // The flag of the native window is checked besides is_ghost(), since it decides whether
        // clicks reach the overlay.
        QVERIFY(!current->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(restick_job(current));
        // The old overlay may still await deletion here. Even then it must count as closed and
        // have no timer left to raise it.
        if (previous) {
            QVERIFY(!previous->is_open());
            QVERIFY(!restick_job(previous));
        }
        // Checked before the deletions are flushed, so the old overlay must already be hidden, not
        // merely gone. The same list of one is then expected of the children after the flush.
        QCOMPARE(visible_overlays(app), QList<ResultOverlay*>{current});
        flush_deferred_deletes();
        QVERIFY(previous.isNull());
        QCOMPARE(app.findChildren<ResultOverlay*>(), QList<ResultOverlay*>{current});
    }

    void close_cancels_the_timer_and_alt_g_leaves_it_alone()
    {
        MainWindow app{SimplifySteps{}};
        app.show_result_overlay(QStringLiteral("x"), QPointF(0, 0));
        QPointer<ResultOverlay> overlay = open_overlay(app);
        QPointer<QTimer> timer = restick_job(overlay);
        button(overlay, QStringLiteral("Close"))->click();
        // Either outcome will do: the timer is deleted along with the job, or it still exists but
        // is stopped.
        QVERIFY(!timer || !timer->isActive());
        QVERIFY(!overlay->isVisible());
        // Alt+G with a closed overlay does nothing, before and after it is gone.
        app.toggle_ghost_mode();
        // The overlay still exists here, closed and awaiting deletion, so a toggle that looked
        // only for a child would wrongly switch it.
        QVERIFY(!overlay->is_ghost());
        flush_deferred_deletes();
        QVERIFY(overlay.isNull());
        // Has no check after it: the call must simply return with the overlay gone.
        app.toggle_ghost_mode();
    }

    void ghost_mode_switches_one_flag_data()
    {
        QTest::addColumn<QStringList>("presses");
        // The state after the last press. It starts off and each press flips it, so an odd number
        // of presses gives true.
        QTest::addColumn<bool>("ghost");
        QTest::newRow("button") << QStringList{"button"} << true;
        QTest::newRow("Alt+G") << QStringList{"alt+g"} << true;
        QTest::newRow("Alt+G twice") << QStringList{"alt+g", "alt+g"} << false;
        QTest::newRow("button, then Alt+G") << QStringList{"button", "alt+g"} << false;
        QTest::newRow("Alt+G, button, Alt+G") << QStringList{"alt+g", "button", "alt+g"} << true;
        QTest::newRow("Alt+G key in the main window") << QStringList{"alt+g key"} << true;
        QTest::newRow("Alt+G key in the overlay") << QStringList{"alt+g key in overlay"} << true;
        QTest::newRow("Alt+G key in a settings window") << QStringList{"alt+g key in settings"} << true;
    }

    void ghost_mode_switches_one_flag()
    {
        QFETCH(QStringList, presses);
        QFETCH(bool, ghost);
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        // Must come before the overlay is made, or the style call at build time would be missing
        // from the count at the end.
        RecorderInstalled installed;
        app.show_result_overlay(QStringLiteral("x"), QPointF(0, 0));
        ResultOverlay* overlay = open_overlay(app);
        QPushButton* ghost_button = button(overlay, QStringLiteral("Ghost-mode"));

        bool expected = false;
        for (const QString& press : presses) {
            if (press == QLatin1String("button"))
                ghost_button->click();
            else if (press == QLatin1String("alt+g"))
                app.toggle_ghost_mode();
            else {
                // The key rows differ in the window that gets the key: the main window, unless the
                // row's name for the press ends in one of the two suffixes below.
                QWidget* target = &app;
                if (press.endsWith(QLatin1String("in overlay")))
                    target = overlay;
                if (press.endsWith(QLatin1String("in settings"))) {
                    app.open_settings();
                    target = app.findChild<SettingsWindow*>();
                }
                // Shortcuts are matched against the active window, so the key is sent only once
                // the target has become active.
                target->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(target));
                QTest::keyClick(target, Qt::Key_G, Qt::AltModifier);
            }
            expected = !expected;
            // Switched before the handler returned, the button text follows.
            QCOMPARE(overlay->is_ghost(), expected);
            QCOMPARE(ghost_button->text(), expected ? user_text::kGhostModeOn : user_text::kGhostModeOff);
            // The button text and the platform's click-through setting must agree with the flag
            // after each press, whichever way it was switched.
            QCOMPARE(installed.recorder.click_through[overlay->native_handle()], expected);
        }
        // Ties the running value to the row: "alt+g", "button", "alt+g" goes off, on, off, on.
        QCOMPARE(overlay->is_ghost(), ghost);

        // One call at build time, one per switch; opacity 245 every time.
        for (const auto& call : installed.recorder.calls) {
            QCOMPARE(call.window, overlay->native_handle());
            QCOMPARE(call.alpha, 245);
        }
        // With three presses this makes 4 calls; a switch applied twice or skipped would change
        // the number.
        QCOMPARE(installed.recorder.calls.size(), 1 + presses.size());
    }

    void alt_g_without_an_overlay_does_nothing()
    {
        MainWindow app{SimplifySteps{}};
        // The toggle must neither fail nor create an overlay to switch.
        app.toggle_ghost_mode();
        QVERIFY(app.findChildren<ResultOverlay*>().isEmpty());
    }

    void copy_leaves_the_status_line_alone()
    {
        MainWindow app{SimplifySteps{}};
        app.show_result_overlay(QStringLiteral("An answer."), QPointF(0, 0));
        // Copying must not report in the main window, nor close the overlay, which is looked up
        // again at the end.
        button(open_overlay(app), QStringLiteral("Copy"))->click();
        QCOMPARE(app.findChild<QLabel*>(QStringLiteral("status"))->text(), user_text::kReady);
        QVERIFY(open_overlay(app));
    }

    void closes_with_the_main_window()
    {
        // On the heap, so that the test can delete it and then look at what became of the overlay.
        auto* app = new MainWindow(SimplifySteps{});
        app->show_result_overlay(QStringLiteral("x"), QPointF(0, 0));
        QPointer<ResultOverlay> overlay = open_overlay(*app);
        QVERIFY(overlay);
        delete app;
        QVERIFY(overlay.isNull());
    }
};

QTEST_MAIN(TestAppOverlay)
#include "test_app_overlay.moc"
