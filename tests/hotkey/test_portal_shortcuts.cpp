// The GlobalShortcuts portal client against a fake portal on a private session
// bus (CTest runs this under dbus-run-session with a bus that starts no real
// service). The fake answers before it returns each call, as a quick portal may.

#include "hotkey/portal_global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Plays both sides of the GlobalShortcuts portal on one bus: FakePortal answers CreateSession and
// BindShortcuts and records what was asked, while the tests bind keys through
// PortalGlobalShortcuts and compare its state and signals with those records. A bind leaves an
// action pending, the answers come in while a QTRY macro runs the event loop, and settled() tells
// when they have. Each test makes its portal before the client, so the client is destroyed first.
// The fields that choose the portal's answer have to be set before the event loop runs.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

const QKeySequence kCtrlAltQ(Qt::CTRL | Qt::ALT | Qt::Key_Q);

// org.freedesktop.portal.Desktop with the GlobalShortcuts interface, on a
// connection of its own.
class FakePortal : public QDBusVirtualObject {
public:
    // Opening the connection does not claim the service name; take_name() does that separately, so
    // a test can have a portal object that nobody can reach by name.
    explicit FakePortal(const QString& name)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
        // SubPath also sends calls for paths below kPath to handleMessage(), which is how Close on
        // a session path arrives.
        bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    }
    // Gives up the service name so that the next test's portal can take it.
    ~FakePortal() override
    {
        bus_.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        bus_.unregisterService(kService);
        QDBusConnection::disconnectFromBus(bus_.name());
    }

    bool take_name() { return bus_.registerService(kService); }

    uint bind_code = 0; // the Response code of BindShortcuts
    QString trigger_description = QStringLiteral("Ctrl+Alt+Q");
    // Makes every call on kPath fail as an unknown method, before it is recorded in calls. Close
    // on a session is still answered.
    bool no_interface = false;

    QStringList calls; // member names, in order
    PortalShortcutList bound; // what the last BindShortcuts asked for
    QStringList sessions; // handed out
    QStringList closed_sessions;

    void activate(const QString& session, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Has to come before the path check below, as a session's path is longer than kPath and
        // would be turned away there.
        if (message.member() == QLatin1String("Close") && message.path().contains(QLatin1String("/session/"))) {
            closed_sessions << message.path();
            connection.send(message.createReply());
            return true;
        }
        if (message.path() != kPath)
            return false;
        if (no_interface) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such interface")));
            return true;
        }
        // Recorded before the member is looked at, so a call the fake does not answer shows up too
        // and breaks a comparison of the whole list.
        calls << message.member();
        if (message.member() == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
            // The path follows from the caller's bus name and its token, so the client can work it
            // out and listen there before it calls.
            const QString handle = request_path(message.service(), options.value("handle_token").toString());
            const QString session = QStringLiteral("%1/session/%2/%3")
                                        .arg(kPath, sender_part(message.service()),
                                             options.value("session_handle_token").toString());
            sessions << session;
            // The Response signal goes out ahead of the method reply. A client that began
            // listening only once it had the reply's handle could miss it.
            connection.send(response(handle, 0, {{QStringLiteral("session_handle"), session}}));
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
            return true;
        }
        if (message.member() == QLatin1String("BindShortcuts")) {
            bound = qdbus_cast<PortalShortcutList>(message.arguments().value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
            const QString handle = request_path(message.service(), options.value("handle_token").toString());
            // Echoes the id and description of each shortcut but leaves out preferred_trigger: the
            // answer names the keys in the portal's own words, with the same trigger_description
            // for each.
            PortalShortcutList given;
            for (const PortalShortcut& shortcut : bound)
                given << PortalShortcut{shortcut.id,
                                        {{QStringLiteral("description"), shortcut.properties.value("description")},
                                         {QStringLiteral("trigger_description"), trigger_description}}};
            // The list is sent even with a non-zero bind_code, so a client has to go by the code
            // and not by the presence of shortcuts.
            connection.send(response(handle, bind_code, {{QStringLiteral("shortcuts"), QVariant::fromValue(given)}}));
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
            return true;
        }
        return false;
    }

private:
    // Turns a unique bus name into a path element: ":1.42" loses its colon and becomes "1_42".
    static QString sender_part(const QString& sender)
    {
        QString part = sender;
        return part.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }
    static QString request_path(const QString& sender, const QString& token)
    {
        return QStringLiteral("%1/request/%2/%3").arg(kPath, sender_part(sender), token);
    }
    static QDBusMessage response(const QString& handle, uint code, const QVariantMap& results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(handle, kRequestInterface, QStringLiteral("Response"));
        signal << code << results;
        return signal;
    }

    QDBusConnection bus_;
};

// Says only that an answer is in: a refused bind is settled too, so callers check in_force or
// problem afterwards.
bool settled(const GlobalShortcuts& shortcuts, ShortcutAction action)
{
    return !shortcuts.state(action).pending;
}

} // namespace

class TestPortalShortcuts : public QObject {
    Q_OBJECT

    int portals_ = 0;
    // connectToBus() hands back the existing connection when its name is already in use, so the
    // counter gives every portal a fresh one: fake_portal_1, fake_portal_2 and so on.
    std::unique_ptr<FakePortal> new_portal()
    {
        auto portal = std::make_unique<FakePortal>(QStringLiteral("fake_portal_%1").arg(++portals_));
        return portal;
    }

private slots:
    void initTestCase()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("No session bus: run this test under dbus-run-session (CTest does).");
        // A name that is merely activatable counts too, because the bus could start that service
        // on the first call, which matters when no fake holds the name.
        if (bus.interface()->isServiceRegistered(kService)
            || bus.interface()->activatableServiceNames().value().contains(kService))
            QSKIP("This session bus has a real desktop portal: run under dbus-run-session "
                  "--config-file=tests/capture/data/private_bus.conf (CTest does).");
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
    }

    // Both shortcuts in one session, each with its description and the
    // preferred trigger; the desktop's own name for the keys is what shows.
    void binds_with_description_and_trigger()
    {
        auto portal = new_portal();
        QVERIFY(portal->take_name());
        portal->trigger_description = QStringLiteral("Press Ctrl+Alt+Q");
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        shortcuts.bind(ShortcutAction::Select, kCtrlAltQ);
        shortcuts.bind(ShortcutAction::Ghost, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G));
        QVERIFY(shortcuts.state(ShortcutAction::Select).pending);
        QTRY_VERIFY_WITH_TIMEOUT(settled(shortcuts, ShortcutAction::Select), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(settled(shortcuts, ShortcutAction::Ghost), 10000);

        // Two binds, one after the other before the loop runs, lead to a single request with both
        // shortcuts.
        QCOMPARE(portal->calls, (QStringList{"CreateSession", "BindShortcuts"}));
        QCOMPARE(portal->bound.size(), 2);
        QCOMPARE(portal->bound[0].id, PortalGlobalShortcuts::shortcut_id(ShortcutAction::Select));
        QCOMPARE(portal->bound[0].properties.value("description").toString(),
                 PortalGlobalShortcuts::description(ShortcutAction::Select));
        QVERIFY(portal->bound[0].properties.value("description").toString().contains("Select & Simplify"));
        QCOMPARE(portal->bound[0].properties.value("preferred_trigger").toString(), QStringLiteral("CTRL+ALT+q"));
        QCOMPARE(portal->bound[1].properties.value("preferred_trigger").toString(), QStringLiteral("CTRL+ALT+g"));
        const ShortcutState state = shortcuts.state(ShortcutAction::Select);
        QCOMPARE(state.in_force, QStringLiteral("Press Ctrl+Alt+Q"));
        QVERIFY(state.problem.isEmpty());
    }

    // Activated of our session starts the action; another session's does not.
    void activated_reaches_the_action()
    {
        auto portal = new_portal();
        QVERIFY(portal->take_name());
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
        shortcuts.bind(ShortcutAction::Select, kCtrlAltQ);
        QTRY_VERIFY_WITH_TIMEOUT(settled(shortcuts, ShortcutAction::Select), 10000);
        QCOMPARE(portal->sessions.size(), 1);

        portal->activate(portal->sessions[0] + QStringLiteral("_other"),
                         PortalGlobalShortcuts::shortcut_id(ShortcutAction::Select));
        portal->activate(portal->sessions[0], PortalGlobalShortcuts::shortcut_id(ShortcutAction::Select));
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 10000);
        QCOMPARE(activated[0][0].value<ShortcutAction>(), ShortcutAction::Select);

        // A new key: a new session, the old one closed.
        shortcuts.bind(ShortcutAction::Select, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
        QTRY_COMPARE_WITH_TIMEOUT(portal->sessions.size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(portal->closed_sessions, QStringList{portal->sessions[0]}, 10000);
        // The old session's keys no longer count.
        portal->activate(portal->sessions[0], PortalGlobalShortcuts::shortcut_id(ShortcutAction::Select));
        // Of the four signals sent in this test, two may count: the first for session 0 and this
        // one.
        portal->activate(portal->sessions[1], PortalGlobalShortcuts::shortcut_id(ShortcutAction::Select));
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 2, 10000);
        // Without this wait, bound could still hold the first request, with CTRL+ALT+q.
        QTRY_VERIFY_WITH_TIMEOUT(settled(shortcuts, ShortcutAction::Select), 10000);
        QCOMPARE(portal->bound[0].properties.value("preferred_trigger").toString(), QStringLiteral("CTRL+ALT+w"));
    }

    // Cases 1 and 2 are also the Response codes to send; 3 and 4 choose a portal without the
    // interface or without its name. In those two the message has to offer the command line
    // instead.
    void refusals_are_said_data()
    {
        QTest::addColumn<int>("case_");
        QTest::addColumn<QString>("problem_part");
        QTest::newRow("cancelled by the user") << 1 << "cancelled";
        QTest::newRow("refused by the desktop") << 2 << "refused";
        QTest::newRow("no GlobalShortcuts interface") << 3 << "quillmere --select";
        QTest::newRow("no portal at all") << 4 << "quillmere --select";
    }
    void refusals_are_said()
    {
        QFETCH(int, case_);
        QFETCH(QString, problem_part);
        auto portal = new_portal();
        if (case_ != 4)
            QVERIFY(portal->take_name());
        if (case_ <= 2)
            portal->bind_code = uint(case_);
        portal->no_interface = case_ == 3;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QSignalSpy changed(&shortcuts, &GlobalShortcuts::changed);
        shortcuts.bind(ShortcutAction::Select, kCtrlAltQ);
        QTRY_VERIFY_WITH_TIMEOUT(settled(shortcuts, ShortcutAction::Select), 10000);
        const ShortcutState state = shortcuts.state(ShortcutAction::Select);
        QVERIFY(state.in_force.isEmpty());
        QVERIFY2(state.problem.contains(problem_part), qPrintable(state.problem));
        // The spy was set up before the bind, so a separate signal for going pending would fail
        // this as well.
        QCOMPARE(changed.count(), 1); // said once
    }
};

QTEST_MAIN(TestPortalShortcuts)
#include "test_portal_shortcuts.moc"
