// The tray icon under a real status-notifier host in the X session: this test
// plays the desktop's StatusNotifierWatcher (and its notification service) on
// a private session bus, so the program's QSystemTrayIcon registers its item
// there. The item's tooltip names the shortcut, Activate starts a selection,
// the menu holds its four entries, and closing the main window hides it,
// which is said once.

#include "app/app_texts.h"
#include "road.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QTest>


namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The desktop's side: a watcher with a host, and a notification service.
class FakeDesktop : public QDBusVirtualObject {
public:
    FakeDesktop()
        : bus_(QDBusConnection::sessionBus())
    {
    }
    ~FakeDesktop() override
    {
        bus_.unregisterObject(kWatcherPath);
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        bus_.unregisterService(kWatcherService);
        bus_.unregisterService(kNotifications);
    }

    bool start()
    {
        return bus_.registerVirtualObject(kWatcherPath, this)
            && bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this)
            && bus_.registerService(kWatcherService) && bus_.registerService(kNotifications);
    }

    QStringList items; // services that registered an item
    QStringList notifications; // summary + "\n" + body of each

    QString introspect(const QString& path) const override
    {
        if (path != kWatcherPath)
            return {};
        // Qt's item reads IsStatusNotifierHostRegistered through an interface
        // that introspects first.
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
                              "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        // A virtual object answers its own introspection.
        if (member == QLatin1String("Introspect"))
            return connection.send(
                message.createReply(QStringLiteral("<node>%1</node>").arg(introspect(message.path()))));
        if (message.interface() == kProperties) {
            const QVariantMap all{{QStringLiteral("RegisteredStatusNotifierItems"), items},
                                  {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                                  {QStringLiteral("ProtocolVersion"), 0}};
            if (member == QLatin1String("GetAll"))
                return connection.send(message.createReply(QVariant::fromValue(all)));
            const QString name = message.arguments().value(1).toString();
            return connection.send(all.contains(name)
                                       ? message.createReply(QVariant::fromValue(QDBusVariant(all.value(name))))
                                       : message.createErrorReply(QDBusError::InvalidArgs, name));
        }
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            const QString service = message.arguments().value(0).toString();
            items << (service.startsWith(QLatin1Char('/')) ? message.service() : service);
            return connection.send(message.createReply());
        }
        if (member == QLatin1String("RegisterStatusNotifierHost"))
            return connection.send(message.createReply());
        if (member == QLatin1String("Notify")) {
            const QVariantList args = message.arguments();
            notifications << args.value(3).toString() + QLatin1Char('\n') + args.value(4).toString();
            return connection.send(message.createReply(QVariant::fromValue(uint(notifications.size()))));
        }
        if (member == QLatin1String("GetCapabilities"))
            return connection.send(message.createReply(QStringList{QStringLiteral("body")}));
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    }

private:
    QDBusConnection bus_;
};

// Handles calls to this process meanwhile: what the program sent before its
// reply has been seen when this returns. Not QDBus::BlockWithGui: Qt 6.4
// looks for the reply before it starts listening for it, so a reply that
// comes in between is missed and the call waits forever, past its time-out.
QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& member,
                  const QVariantList& args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(args);
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 10000);
    if (!wait_until([&] { return pending.isFinished(); }, 15000))
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no answer from ") + service);
    return pending.reply();
}

QVariant property(const QString& service, const QString& path, const QString& name)
{
    const QDBusMessage reply = call(service, path, kProperties, QStringLiteral("Get"), {kItemInterface, name});
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).value<QDBusVariant>().variant()
                                                      : QVariant();
}

// The tooltip's title and text, (sa(iiay)ss) on the bus.
QString tooltip(const QString& service)
{
    const QVariant value = property(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("ToolTip"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument arg = value.value<QDBusArgument>();
    QString icon, title, text;
    arg.beginStructure();
    arg >> icon;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title + QLatin1Char('\n') + text;
}

struct MenuEntry {
    int id = 0;
    QString label;
};

// Entries of a dbusmenu layout (ia{sv}av), depth first.
void read_entries(const QDBusArgument& arg, QList<MenuEntry>& entries)
{
    int id = 0;
    QVariantMap properties;
    arg.beginStructure();
    arg >> id >> properties;
    if (properties.value(QStringLiteral("visible"), true).toBool()
        && properties.value(QStringLiteral("type")).toString() != QLatin1String("separator")
        && properties.contains(QStringLiteral("label")))
        entries.append({id, properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'))});
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        read_entries(child.variant().value<QDBusArgument>(), entries);
    }
    arg.endArray();
    arg.endStructure();
}

QString menu_path(const QString& service)
{
    return property(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("Menu"))
        .value<QDBusObjectPath>()
        .path();
}

QList<MenuEntry> menu_entries(const QString& service)
{
    const QString path = menu_path(service);
    if (path.isEmpty())
        return {};
    const QDBusMessage reply = call(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                    QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    QList<MenuEntry> entries;
    read_entries(reply.arguments().at(1).value<QDBusArgument>(), entries);
    return entries;
}

// A click on a menu entry, as the host reports it.
bool click_entry(const QString& service, int id)
{
    const QDBusMessage reply =
        call(service, menu_path(service), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), uint(0)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString menu_text(QString action_text)
{
    return action_text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

class TestE2eTray : public QObject {
    Q_OBJECT

private slots:
    void tray_item_under_a_status_notifier_host()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run under dbus-run-session");
        FakeDesktop desktop;
        QVERIFY(desktop.start());

        AppProcess app;
        // The program must reach the host on this bus (it gets none by default).
        app.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(app.start());
        const auto main = app.wait_main_window();
        QVERIFY(main);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.items.size(), 1, 15000);
        const QString item = desktop.items.first();

        // The tooltip names the shortcut in force.
        QTRY_VERIFY_WITH_TIMEOUT(app.shortcut_states().contains(QStringLiteral("select: in force: Ctrl+Alt+Q")), 15000);
        // Timed by the clock: a QTRY counts its rounds, and each round here is a call that may wait.
        const QStringList hint{user_text::simplify_hint(QStringLiteral("Ctrl+Alt+Q"))};
        QVERIFY2(wait_until([&] {
                     return tooltip(item).split(QLatin1Char('\n')).filter(QStringLiteral("Ctrl+Alt+Q")) == hint;
                 }),
                 qPrintable(tooltip(item)));
        QVERIFY(tooltip(item).startsWith(user_text::kTrayTitle));

        // The menu's four entries, in order.
        const QList<MenuEntry> entries = menu_entries(item);
        QStringList labels;
        for (const MenuEntry& entry : entries)
            labels << entry.label;
        QCOMPARE(labels,
                 (QStringList{menu_text(user_text::kTraySelect), user_text::kTraySettings, user_text::kTrayShowWindow,
                              user_text::kTrayExit}));

        // A click on the icon (the host's Activate) starts a selection.
        const QDBusMessage activated =
            call(item, QStringLiteral("/StatusNotifierItem"), kItemInterface, QStringLiteral("Activate"), {10, 10});
        QCOMPARE(activated.type(), QDBusMessage::ReplyMessage);
        const auto selection = wait_window(kSelectionTitle, 10000, app.pid());
        QVERIFY(selection);
        key(QStringLiteral("Escape"));
        QVERIFY(wait_window_gone(*selection));
        QVERIFY(dismiss_box(app)); // "cancelled"

        // Managed while shown; openbox lets go of a hidden window.
        const auto shown = [&] { return find_window(user_text::kMainWindowTitle, app.pid()).has_value(); };

        // Closing the window hides it to the tray, said the first time only.
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
        ask_to_close(*main);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(), 10000);
        QVERIFY(app.running());
        QTRY_COMPARE_WITH_TIMEOUT(desktop.notifications.size(), 1, 10000);
        QVERIFY2(desktop.notifications.first().endsWith(user_text::kHiddenInTray),
                 qPrintable(desktop.notifications.first()));

        QVERIFY(click_entry(item, entries.at(2).id)); // "Show window"
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
        ask_to_close(*main);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(), 10000);
        QVERIFY(!tooltip(item).isEmpty()); // a round trip: a message sent on closing has come
        QCOMPARE(desktop.notifications.size(), 1);

        // "Exit" ends the program.
        QVERIFY(click_entry(item, entries.at(3).id));
        QVERIFY(app.wait_exit(15000));
    }
};

QM_E2E_MAIN(TestE2eTray)

#include "test_e2e_tray.moc"
