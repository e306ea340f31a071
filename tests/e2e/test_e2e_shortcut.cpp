// The global shortcut in a real X session: pressed while another program's
// window has the focus, it opens the selection and the road completes against
// the local stand-in of the API; a key another client grabbed first is said
// in the status line, and the button still works.

#include "app/app_texts.h"
#include "road.h"
#include "tests/support/gemini_mock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

const QString kOtherTitle = QStringLiteral("another program");
// Inside the area OtherWindow asks for: x 760 to 1159 within 600 to 1239, y 420 to 719 within 300
// to 779. The capture thus falls on that window.
const QRect kRegion(760, 420, 400, 300);

// Another program's window, with the focus when the key is pressed.
class OtherWindow : public QWidget {
public:
    OtherWindow()
    {
        setWindowTitle(kOtherTitle);
        setGeometry(600, 300, 640, 480);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x30, 0x90, 0x30));
        QFont font = p.font();
        font.setPixelSize(32);
        p.setFont(font);
        p.drawText(rect().adjusted(20, 150, 0, 0), QStringLiteral("Meeting moved to Friday"));
    }
};

// Ctrl+Alt+Q grabbed on the root window by this test's own X connection, as
// another program holding the key would.
class ForeignGrab {
public:
    // X grabs name a keycode and not a letter, so the constructor first looks up the key that
    // gives 'q' and then grabs it. One client at a time can hold a given key and modifiers on a
    // window, so this object must exist before the program starts.
    ForeignGrab()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // Borrowed from Qt, which owns it; the destructor gives back the grab but leaves the
        // connection open.
        connection_ = x11->connection();
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        // Both ends count: keycodes 8 to 255 make 248.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        // The reply is one flat table with keysyms_per_keycode entries for each key, the first
        // being the key without modifiers. With 7 entries a key and a lowest keycode of 8, code 16
        // looks at entry 112 and gives keycode 24. The search stops at the first match.
        for (int code = 0; code < count && keycode_ == 0; ++code)
            if (syms[code * reply->keysyms_per_keycode] == 'q')
                keycode_ = xcb_keycode_t(setup->min_keycode + code);
        std::free(reply);
        // The checked form waits for the server's verdict; a null error means that the grab
        // succeeded.
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode_,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        // Keycode 0 stands for any key in a grab, so success alone would not show that the wanted
        // key was found.
        held_ = error == nullptr && keycode_ != 0;
        std::free(error);
    }
    ~ForeignGrab()
    {
        // xcb only queues the request. Without the flush the key could stay taken after this
        // object is gone.
        xcb_ungrab_key(connection_, keycode_, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        xcb_flush(connection_);
    }
    bool held() const { return held_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_keycode_t keycode_ = 0;
    bool held_ = false;
};

// Looks for the state among all those traced so far, not just the latest. The wait also ends when
// the program exits, so a crash fails at once instead of using up the timeout; the second look
// decides the result.
bool wait_shortcut_state(AppProcess& app, const QString& state, int timeout_ms = 15000)
{
    wait_until([&] { return app.shortcut_states().contains(state) || !app.running(); }, timeout_ms);
    return app.shortcut_states().contains(state);
}

class TestE2eShortcut : public QObject {
    Q_OBJECT

    Road road_;
    // Created in initTestCase once the road is set up, then shared by the tests, which find it by
    // its title.
    std::unique_ptr<OtherWindow> other_;

private slots:
    void initTestCase()
    {
        QVERIFY2(road_.set_up(), qPrintable(road_.error()));
        other_ = std::make_unique<OtherWindow>();
        other_->show();
        QVERIFY(QTest::qWaitForWindowExposed(other_.get()));
    }

    // Qt Test runs this pair around each test function and each data row.
    void init() { QVERIFY2(road_.open_stand_in(), qPrintable(road_.error())); }
    void cleanup() { road_.close_stand_in(); }

    void pressed_in_another_program_it_runs_the_road()
    {
        road_.mock().set_answer(QStringLiteral("gemini-flash-latest"), text_answer("- The meeting is on Friday."));
        AppProcess app;
        road_.hand_to(app, QStringLiteral("e2e-key"));
        QVERIFY(app.start());
        QVERIFY(app.wait_main_window());
        // The key must be in force before it is pressed; an earlier press would simply go to the
        // focused window.
        QVERIFY2(wait_shortcut_state(app, QStringLiteral("select: in force: Ctrl+Alt+Q")),
                 qPrintable(app.shortcut_states().join('\n')));
        QCOMPARE(app.statuses(), QStringList()); // still "Ready.": nothing to say

        // This window belongs to the test's own process, hence its own pid here and the program's
        // pid for the selection.
        const auto other = find_window(kOtherTitle, QCoreApplication::applicationPid());
        QVERIFY(other);
        activate_window(*other);
        // Without the focus confirmed elsewhere, a key handled only inside the program's own
        // window could pass for a global one.
        QTRY_COMPARE_WITH_TIMEOUT(active_window(), other, 10000);

        key(QStringLiteral("ctrl+alt+q"));
        const auto selection = wait_window(kSelectionTitle, 10000, app.pid());
        QVERIFY(selection);
        // A second press while the selection is open opens no second one.
        key(QStringLiteral("ctrl+alt+q"));
        // QRect's bottomRight is the last pixel inside, (1159, 719). One more each way ends the
        // drag at (1160, 720), a full 400 by 300 from the start.
        drag(kRegion.topLeft(), kRegion.bottomRight() + QPoint(1, 1));
        key(QStringLiteral("Return"));
        QVERIFY(wait_window_gone(*selection));
        QVERIFY(!wait_saved_png(app).isEmpty());
        // Dropping the four characters of ".png" leaves the name that both files share.
        const QString txt = saved_png(app).chopped(4) + QStringLiteral(".txt");
        QVERIFY(app.wait_status(user_text::explanation_saved(app.file_path(txt), QStringLiteral("gemini-flash-latest"))));
        // One request and no selection left over show that the second press started no job of its
        // own.
        QCOMPARE(road_.mock().request_count(), 1);
        QVERIFY(find_windows(kSelectionTitle, app.pid()).isEmpty());
        QCOMPARE(read_file(app.file_path(txt)), QByteArray("- The meeting is on Friday."));
    }

    void a_key_taken_by_another_client_is_said()
    {
        // Declared before the program, so it is destroyed after it and holds the key for the
        // program's whole life.
        ForeignGrab grab;
        QVERIFY(grab.held());
        AppProcess app;
        QVERIFY(app.start());
        QVERIFY(app.wait_main_window());
        const QString said =
            user_text::shortcut_unavailable(QStringLiteral("Ctrl+Alt+Q is already taken by another program."));
        QVERIFY2(app.wait_status(said), qPrintable(app.statuses().join('\n')));
        // The program works without it.
        QVERIFY(press_button(app, SimplifyButton));
        const auto selection = wait_window(kSelectionTitle, 10000, app.pid());
        QVERIFY(selection);
        // The selection opening is enough here; leaving it with Escape keeps the test clear of any
        // request.
        key(QStringLiteral("Escape"));
        QVERIFY(wait_window_gone(*selection));
    }

    // Another key from the settings, and none at all.
    void the_setting_chooses_the_key_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("press");
        QTest::newRow("Ctrl+Shift+F9") << "Ctrl+Shift+F9"
                                       << "select: in force: Ctrl+Shift+F9"
                                       << "ctrl+shift+F9";
        // An empty value is set in the environment, not left out: it must turn the shortcut off
        // and not bring back Ctrl+Alt+Q.
        QTest::newRow("none") << ""
                              << "select: none"
                              << "";
    }
    void the_setting_chooses_the_key()
    {
        QFETCH(QString, setting);
        QFETCH(QString, state);
        QFETCH(QString, press);
        AppProcess app;
        app.env.insert(QStringLiteral("QUILLMERE_SHORTCUT"), setting);
        QVERIFY(app.start());
        QVERIFY(app.wait_main_window());
        QVERIFY2(wait_shortcut_state(app, state), qPrintable(app.shortcut_states().join('\n')));
        // With no shortcut there is nothing to press, and the traced state is the whole check.
        if (press.isEmpty())
            return;
        activate_window(*find_window(kOtherTitle, QCoreApplication::applicationPid()));
        key(press);
        const auto selection = wait_window(kSelectionTitle, 10000, app.pid());
        QVERIFY(selection);
        key(QStringLiteral("Escape"));
        QVERIFY(wait_window_gone(*selection));
    }
};

} // namespace

QM_E2E_MAIN(TestE2eShortcut)
#include "test_e2e_shortcut.moc"
