// The main window as a user meets it, in a real X session.

#include "app/app_texts.h"
#include "road.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace {

// Reads the state the window manager keeps on the window itself, so it tells what is in force and
// not what the program asked for. The manager applies a change in its own time, which is why
// callers poll after a start or a click.
bool above(XWindowId id)
{
    return net_wm_state(id).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
}

} // namespace

class TestE2eShell : public QObject {
    Q_OBJECT

private slots:
    void starts_without_env_file_or_key()
    {
        AppProcess app;
        // A precondition, not a result: a .env already in the folder would make the rest prove
        // nothing about a first start.
        QVERIFY(!QFile::exists(app.file_path(QStringLiteral(".env"))));
        QVERIFY(app.start());
        const auto window = app.wait_main_window();
        QVERIFY(window);
        QCOMPARE(window_geometry(*window).size(), QSize(720, 520));
        QTRY_VERIFY(above(*window));
        QCOMPARE(main_window_buttons(*window).size(), 5);
        if (qEnvironmentVariableIsSet("QM_SHOT_DIR"))
            grab_window(*window).save(qEnvironmentVariable("QM_SHOT_DIR") + "/main-window.png");
        // Nothing reported at start: no box, nothing on standard output.
        QVERIFY(!find_window(QStringLiteral("Quillmere"), app.pid()));
        QVERIFY(app.std_out().isEmpty());
        QVERIFY(app.statuses().isEmpty());
        // Empty traces alone would also fit a program that had died, so it must still be alive
        // here.
        QVERIFY(app.running());
    }

    void always_on_top_switch_pressed_twice()
    {
        AppProcess app;
        QVERIFY(app.start());
        const auto window = app.wait_main_window();
        QVERIFY(window);
        QTRY_VERIFY(above(*window));
        const QRect before = window_geometry(*window);
        const auto buttons = main_window_buttons(*window);
        QCOMPARE(buttons.size(), 5);

        click_at(buttons[TopmostButton].x(), buttons[TopmostButton].y());
        QTRY_VERIFY(!above(*window));
        // Off stays off: no re-assert timer is left behind (it would fire every 1.5 s).
        QDeadlineTimer three_seconds(3000);
        // Three seconds cover two periods of such a timer, and a look every 100 ms catches a
        // window that is raised only briefly.
        while (!three_seconds.hasExpired()) {
            QVERIFY(!above(*window));
            QTest::qWait(100);
        }
        QCOMPARE(window_geometry(*window), before); // neither moved nor re-created
        // A window created anew would get another id, even with the same title and geometry.
        QVERIFY(find_window(window_title(*window), app.pid()) == window);

        // The point measured before the first click still holds, because the geometry was just
        // shown to be unchanged.
        click_at(buttons[TopmostButton].x(), buttons[TopmostButton].y());
        QTRY_VERIFY(above(*window));
        QCOMPARE(window_geometry(*window), before);
    }

    void open_last_explanation_before_any_summary()
    {
        AppProcess app;
        QVERIFY(app.start());
        QVERIFY(press_button(app, OpenLastButton));
        QVERIFY(dismiss_box(app));
        QTRY_COMPARE(app.dialogs(), QStringList{user_text::kNoExplanationYet});
        QVERIFY(app.running());
    }

    void exit_ends_the_process()
    {
        AppProcess app;
        QVERIFY(app.start());
        QVERIFY(press_button(app, ExitButton));
        QVERIFY(app.wait_exit(10000));
    }
};

QM_E2E_MAIN(TestE2eShell)
#include "test_e2e_shell.moc"
