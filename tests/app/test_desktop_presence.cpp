// The program beside other programs: the global shortcuts reaching "Select &
// Simplify" and Ghost-mode, what is said when they cannot be had, the key
// field muting them, the tray menu and closing to the tray. The platform is
// the recording implementation; the tray menu works without a tray.

#include "app/app_texts.h"
#include "app/desktop_presence.h"
#include "app/main_window.h"
#include "capture/clock.h"
#include "capture/selection_result.h"
#include "capture/selection_window.h"
#include "hotkey/recording_global_shortcuts.h"
#include "overlay/result_overlay.h"
#include "settings/desktop_panel.h"
#include "settings/settings_window.h"
#include "settings/shortcut_field.h"
#include "tests/support/fake_simplify_steps.h"
#include "tests/support/message_box_spy.h"

#include <QAction>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>

namespace {

const QKeySequence kCtrlAltQ(Qt::CTRL | Qt::ALT | Qt::Key_Q);

// Counts selections; each ends at once, in error.
struct Selections {
    std::shared_ptr<FakeScreenSource> screen = make_cancelling_source();
    int count() const { return screen->selections; }
    SimplifySteps steps()
    {
        SimplifySteps steps;
        steps.screen = screen;
        return steps;
    }
    static std::shared_ptr<FakeScreenSource> make_cancelling_source()
    {
        auto source = std::make_shared<FakeScreenSource>();
        source->error = std::make_exception_ptr(SelectionCancelled("cancelled"));
        return source;
    }
};

QString status(MainWindow& app)
{
    return app.findChild<QLabel*>(QStringLiteral("status"))->text();
}

struct Fixture {
    MessageBoxSpy boxes; // each job ends in a box: cancelled
    QTemporaryDir dir;
    Selections selections;
    MainWindow* app = new MainWindow(selections.steps());
    RecordingGlobalShortcuts* shortcuts = nullptr;
    DesktopPresence* presence = nullptr;

    Fixture(DesktopPresence::Keys keys = {kCtrlAltQ, {}, {}}, QString refuse = {}, bool tray = false)
    {
        auto recording = std::make_unique<RecordingGlobalShortcuts>();
        recording->refuse = refuse;
        shortcuts = recording.get();
        presence = new DesktopPresence(app, std::move(recording), keys,
                                       Autostart(QStringLiteral("/usr/bin/quillmere"), dir.filePath("autostart")), tray);
        app->show();
    }
    ~Fixture() { delete app; }
};

QAction* menu_action(DesktopPresence& presence, const char* name)
{
    return presence.tray_menu()->findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

class TestDesktopPresence : public QObject {
    Q_OBJECT

private slots:
    void binds_the_settings_and_shows_the_keys()
    {
        Fixture f({kCtrlAltQ, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G), {}});
        f.presence->start();
        QCOMPARE(f.shortcuts->binds.size(), 2);
        QCOMPARE(f.shortcuts->binds[0], qMakePair(ShortcutAction::Select, kCtrlAltQ));
        QCOMPARE(f.shortcuts->binds[1].first, ShortcutAction::Ghost);
        QCOMPARE(status(*f.app), user_text::kReady); // all went well: nothing to say
        auto* button = f.app->findChild<QPushButton*>(QStringLiteral("simplify"));
        const QString keys = kCtrlAltQ.toString(QKeySequence::NativeText);
        QVERIFY2(button->toolTip().contains(keys), qPrintable(button->toolTip()));
        QCOMPARE(button->accessibleDescription(), button->toolTip());
        QCOMPARE(f.presence->hint(), user_text::simplify_hint(keys));
    }

    void no_shortcut_asks_for_none()
    {
        Fixture f(DesktopPresence::Keys{});
        f.presence->start();
        QCOMPARE(f.shortcuts->binds.size(), 1);
        QVERIFY(f.shortcuts->binds[0].second.isEmpty());
        QCOMPARE(status(*f.app), user_text::kReady);
        QCOMPARE(f.app->findChild<QPushButton*>(QStringLiteral("simplify"))->toolTip(), user_text::simplify_hint({}));
    }

    void a_refusal_is_said_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("setting_problem");
        QTest::addColumn<QString>("said");
        QTest::newRow("taken") << "Ctrl+Alt+Q is already taken by another program." << ""
                               << user_text::shortcut_unavailable("Ctrl+Alt+Q is already taken by another program.");
        QTest::newRow("a setting naming no keys") << ""
                                                  << "\"Banana\" names no keys."
                                                  << user_text::shortcut_unavailable("\"Banana\" names no keys.");
    }
    void a_refusal_is_said()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, setting_problem);
        QFETCH(QString, said);
        Fixture f({kCtrlAltQ, {}, setting_problem}, refusal);
        f.presence->start();
        QCOMPARE(status(*f.app), said);
        // And in the settings window, under the field.
        f.app->open_settings();
        auto* settings = f.app->findChild<SettingsWindow*>();
        QVERIFY(settings);
        auto* note = settings->findChild<QLabel*>(QStringLiteral("select_shortcut_note"));
        QVERIFY(note);
        if (!refusal.isEmpty())
            QCOMPARE(note->text(), refusal);
        // The program works without it.
        f.app->findChild<QPushButton*>(QStringLiteral("simplify"))->click();
        QTRY_COMPARE(f.selections.count(), 1);
    }

    void a_press_starts_a_selection_unless_one_is_open()
    {
        Fixture f;
        f.presence->start();
        f.shortcuts->press(ShortcutAction::Select);
        QTRY_COMPARE(f.selections.count(), 1);

        // A selection on screen: the press brings it forward, no second one.
        FrozenScreen frozen{QImage(200, 100, QImage::Format_RGB32), QGuiApplication::primaryScreen()};
        frozen.image.fill(Qt::gray);
        SteadyClock clock;
        auto* open = new SelectionWindow(frozen, clock, 60, 5, nullptr);
        open->show();
        QVERIFY(QTest::qWaitForWindowExposed(open));
        f.shortcuts->press(ShortcutAction::Select);
        QTest::qWait(0);
        QCOMPARE(f.selections.count(), 1);
        delete open;
        f.shortcuts->press(ShortcutAction::Select);
        QTRY_COMPARE(f.selections.count(), 2);
    }

    // Presses that come before the selection window is up (a key held a
    // little long, a tray click and the key) start one selection, not one each.
    void presses_before_the_selection_shows_start_one()
    {
        MessageBoxSpy boxes;
        Selections selections;
        selections.screen->hold = true; // the selection window is still being made
        SimplifySteps steps = selections.steps();
        MainWindow app(steps);
        app.select_from_outside();
        QTRY_COMPARE(selections.count(), 1);
        app.select_from_outside();
        app.select_from_outside();
        selections.screen->release();
        // Once that selection has ended, the next press starts another.
        QTRY_COMPARE(boxes.boxes.size(), 1);
        app.select_from_outside();
        QTRY_COMPARE(selections.count(), 2);
        QTRY_COMPARE(boxes.boxes.size(), 2); // both jobs over before the window goes
    }

    void ghost_press_reaches_the_newest_overlay()
    {
        Fixture f({kCtrlAltQ, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G), {}});
        f.presence->start();
        f.app->show_result_overlay(QStringLiteral("text"), QPointF(10, 10));
        auto* overlay = f.app->findChild<ResultOverlay*>();
        QVERIFY(overlay && !overlay->is_ghost());
        f.shortcuts->press(ShortcutAction::Ghost);
        QVERIFY(overlay->is_ghost());
        f.shortcuts->press(ShortcutAction::Ghost);
        QVERIFY(!overlay->is_ghost());
    }

    // A new key in the settings window: in force at once, no restart; while
    // the field records, the shortcuts are muted so its keys reach it.
    void a_new_key_takes_effect_at_once()
    {
        Fixture f;
        f.presence->start();
        f.app->open_settings();
        auto* settings = f.app->findChild<SettingsWindow*>();
        auto* field = settings->findChild<ShortcutField*>(QStringLiteral("select_shortcut"));
        QVERIFY(field);
        QCOMPARE(field->keys(), kCtrlAltQ);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        settings->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        auto* edit = field->findChild<QKeySequenceEdit*>();
        edit->setFocus();
        QTRY_VERIFY(f.shortcuts->suspended());
        QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
        const QKeySequence chosen(Qt::CTRL | Qt::ALT | Qt::Key_W);
        QTRY_COMPARE_WITH_TIMEOUT(f.shortcuts->state(ShortcutAction::Select).wanted, chosen, 10000);
        QCOMPARE(f.shortcuts->binds.last(), qMakePair(ShortcutAction::Select, chosen));
        QVERIFY(f.app->findChild<QPushButton*>(QStringLiteral("simplify"))
                    ->toolTip()
                    .contains(chosen.toString(QKeySequence::NativeText)));
        // A window closed while recording leaves nothing muted.
        delete settings;
        QVERIFY(!f.shortcuts->suspended());
    }

    void tray_menu_actions()
    {
        Fixture f;
        f.presence->start();
        QVERIFY(!f.presence->tray_icon()); // none asked for: nothing shown, nothing said
        QCOMPARE(status(*f.app), user_text::kReady);

        menu_action(*f.presence, "tray_select")->trigger();
        QTRY_COMPARE(f.selections.count(), 1);

        f.app->hide();
        menu_action(*f.presence, "tray_show_window")->trigger();
        QVERIFY(f.app->isVisible());

        f.app->hide();
        menu_action(*f.presence, "tray_settings")->trigger();
        QVERIFY(f.app->isVisible());
        QVERIFY(f.app->findChild<SettingsWindow*>());

        QPointer<MainWindow> app = f.app;
        f.app->setAttribute(Qt::WA_DeleteOnClose, false); // the fixture deletes it
        QSignalSpy hidden(f.app, &MainWindow::hidden_to_tray);
        menu_action(*f.presence, "tray_exit")->trigger();
        QVERIFY(!f.app->isVisible());
        QCOMPARE(hidden.count(), 0);
    }

    // With a tray, closing hides (said the first time only); Exit ends.
    void closing_with_a_tray_hides()
    {
        Fixture f({kCtrlAltQ, {}, {}}, {}, true);
        f.presence->start();
        QVERIFY(f.presence->tray_icon());
        QVERIFY(f.presence->tray_icon()->toolTip().contains(kCtrlAltQ.toString(QKeySequence::NativeText)));
        QSignalSpy hidden(f.app, &MainWindow::hidden_to_tray);
        QPointer<MainWindow> app = f.app;
        f.app->close();
        QVERIFY(app);
        QVERIFY(!f.app->isVisible());
        f.app->show();
        f.app->close();
        QVERIFY(app);
        QCOMPARE(hidden.count(), 1);
        f.app->show();
        f.app->exit_program();
        QTRY_VERIFY(!app); // closed for good: deleted
        f.app = nullptr;
    }

    void closing_without_a_tray_ends()
    {
        Fixture f;
        f.presence->start();
        QPointer<MainWindow> app = f.app;
        f.app->close();
        QTRY_VERIFY(!app);
        f.app = nullptr;
    }
};

QTEST_MAIN(TestDesktopPresence)
#include "test_desktop_presence.moc"
