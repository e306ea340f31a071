/*
 * Binds shortcuts through the desktop portal over D-Bus, in steps that wait for an answer. apply()
 * stores the keys and queues rebind(), which closes the old session and asks for a new one;
 * on_session_response() keeps its path and sends the shortcuts, and on_bind_response() hands the
 * answer to take_answer(), which reports per action. Answers come as Response signals on a path
 * that listen() subscribes to beforehand, one path at a time. session_ ties later signals to the
 * current session, and wanted_ decides which actions are reported or fired.
 */
#include "hotkey/portal_global_shortcuts.h"

#include "hotkey/key_chord.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaType>
#include <QRandomGenerator>

// Field order is the wire format and must match the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

QString missing_portal()
{
    return QStringLiteral("This desktop offers no global shortcuts (no %1 portal). Bind \"quillmere --select\" to a "
                          "key in the desktop's own keyboard settings instead.")
        .arg(kInterface);
}

} // namespace

// The types must be registered before a PortalShortcutList can be marshalled into a call, as
// bind_in_session() does.
PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : GlobalShortcuts(parent)
    , bus_(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    // Only from the portal's owner (QtDBus matches the sender to it).
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                 SLOT(on_activated(QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(on_shortcuts_changed(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    stop_listening();
    close_session();
}

// These ids go out with the bind request and are compared with those in answers and activations,
// so all of them must come from this function.
QString PortalGlobalShortcuts::shortcut_id(ShortcutAction action)
{
    return action == ShortcutAction::Select ? QStringLiteral("select-and-simplify") : QStringLiteral("ghost-mode");
}

QString PortalGlobalShortcuts::description(ShortcutAction action)
{
    return action == ShortcutAction::Select
               ? QStringLiteral("Quillmere: Select & Simplify (explain the text in a part of the screen)")
               : QStringLiteral("Quillmere: Ghost-mode of the newest result (click-through on or off)");
}

void PortalGlobalShortcuts::apply(ShortcutAction action, const QKeySequence& keys)
{
    // rebind() reads wanted_ when it runs, so binding Select and then Ghost in one turn gives one
    // session with both.
    wanted_[index(action)] = keys;
    // Both actions bind in one session: a second bind() in the same turn of
    // the event loop joins the first.
    if (rebind_queued_)
        return;
    rebind_queued_ = true;
    QMetaObject::invokeMethod(this, &PortalGlobalShortcuts::rebind, Qt::QueuedConnection);
}

// Subscribes to the answer of a request not yet sent and returns the token that must go into it as
// handle_token. The portal builds the request's path from the caller's bus name and that token, so
// both sides arrive at the same one: the name ":1.42" becomes "1_42", and the path is kPath
// followed by "/request/1_42/quillmere1_" and a random number.
QString PortalGlobalShortcuts::listen(const char* slot)
{
    stop_listening();
    const QString token = QStringLiteral("quillmere%1_%2").arg(++tokens_).arg(QRandomGenerator::global()->generate());
    QString sender = bus_.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    request_path_ = QStringLiteral("%1/request/%2/%3").arg(kPath, sender, token);
    request_slot_ = slot;
    // Before the call: a quick portal answers before the call returns.
    bus_.connect(kService, request_path_, kRequestInterface, QStringLiteral("Response"), this, slot);
    return token;
}

// Disconnecting needs the same path and slot as connecting, hence the two stored members. Without
// an open request there is nothing to disconnect.
void PortalGlobalShortcuts::stop_listening()
{
    if (!request_path_.isEmpty())
        bus_.disconnect(kService, request_path_, kRequestInterface, QStringLiteral("Response"), this, request_slot_);
    request_path_.clear();
    request_slot_ = nullptr;
}

void PortalGlobalShortcuts::close_session()
{
    if (session_.isEmpty())
        return;
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Close")));
    // An empty session_ makes the signal handlers drop whatever still arrives for the closed
    // session.
    session_.clear();
}

void PortalGlobalShortcuts::rebind()
{
    // Cleared first, so a bind() from here on queues another round.
    rebind_queued_ = false;
    stop_listening();
    close_session();
    bool any = false;
    for (ShortcutAction action : kShortcutActions)
        any = any || !wanted_[index(action)].isEmpty();
    if (!any)
        return;
    if (!bus_.isConnected()) {
        fail_all(missing_portal());
        return;
    }
    // listen() also raises tokens_, so it must come before the options below, where the session
    // token takes the same number.
    const QString token = listen(SLOT(on_session_response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), QStringLiteral("quillmere%1").arg(tokens_)}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // A call that returns without error is no outcome yet: that comes in the Response signal.
        if (w->isError())
            call_failed(w->reply());
    });
}

// Errors meaning that the service, object or interface is absent become the hint to use the
// desktop's own settings; others show the bus's message.
void PortalGlobalShortcuts::call_failed(const QDBusMessage& reply)
{
    stop_listening();
    const QDBusError error(reply);
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::UnknownInterface
        || error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownObject
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        fail_all(missing_portal());
    else
        fail_all(QStringLiteral("The desktop's shortcut portal failed: %1").arg(error.message()));
}

// Released actions are skipped, since bind() announces those itself.
void PortalGlobalShortcuts::fail_all(const QString& problem)
{
    for (ShortcutAction action : kShortcutActions)
        if (!wanted_[index(action)].isEmpty())
            report(action, {}, problem);
}

void PortalGlobalShortcuts::on_session_response(uint code, const QVariantMap& results)
{
    // A request answers once, so its subscription ends here, before bind_in_session() opens the
    // next.
    stop_listening();
    if (code != 0) {
        fail_all(QStringLiteral("The desktop refused a global shortcut session."));
        return;
    }
    session_ = results.value(QStringLiteral("session_handle")).toString();
    if (session_.isEmpty()) {
        fail_all(QStringLiteral("The desktop's shortcut portal answered without a session."));
        return;
    }
    bind_in_session();
}

// Keys that make no chord are reported here and left out, so one unusable shortcut does not keep
// the other from being sent.
void PortalGlobalShortcuts::bind_in_session()
{
    PortalShortcutList shortcuts;
    for (ShortcutAction action : kShortcutActions) {
        const QKeySequence& keys = wanted_[index(action)];
        if (keys.isEmpty())
            continue;
        const ChordOrProblem chord = single_chord(keys);
        if (!chord.chord) {
            report(action, {}, chord.problem);
            continue;
        }
        shortcuts << PortalShortcut{shortcut_id(action),
                                    {{QStringLiteral("description"), description(action)},
                                     {QStringLiteral("preferred_trigger"), portal_trigger(*chord.chord)}}};
    }
    if (shortcuts.isEmpty())
        return;
    const QString token = listen(SLOT(on_bind_response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            call_failed(w->reply());
    });
}

void PortalGlobalShortcuts::on_bind_response(uint code, const QVariantMap& results)
{
    stop_listening();
    // Code 1 is the user's cancellation and 0 is success; other codes mean the request ended in
    // some other way.
    if (code == 1) {
        fail_all(QStringLiteral("The global shortcut was not set: the request was cancelled on the desktop."));
        return;
    }
    if (code != 0) {
        fail_all(QStringLiteral("The desktop refused the global shortcut."));
        return;
    }
    take_answer(qdbus_cast<PortalShortcutList>(results.value(QStringLiteral("shortcuts"))));
}

void PortalGlobalShortcuts::take_answer(const PortalShortcutList& shortcuts)
{
    for (ShortcutAction action : kShortcutActions) {
        // An action whose keys make no chord is left out of the request and has its own problem
        // text; without this check it would be reported as not bound by the desktop instead.
        if (wanted_[index(action)].isEmpty() || !single_chord(wanted_[index(action)]).chord)
            continue;
        const auto it = std::find_if(shortcuts.begin(), shortcuts.end(),
                                     [&](const PortalShortcut& s) { return s.id == shortcut_id(action); });
        if (it == shortcuts.end()) {
            report(action, {}, QStringLiteral("The desktop did not bind the shortcut."));
            continue;
        }
        QString trigger = it->properties.value(QStringLiteral("trigger_description")).toString().trimmed();
        // Bound, yet the desktop names no key: the user sets it in its settings.
        if (trigger.isEmpty())
            trigger = QStringLiteral("set in the desktop's settings");
        report(action, trigger, {});
    }
}

// Expects the session's path first and the shortcut's id second; a signal for another session is
// ignored.
void PortalGlobalShortcuts::on_activated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty())
        return;
    if (qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != session_)
        return;
    const QString id = arguments.at(1).toString();
    // fire() does the muting while suspended: this class does not override suspend(), so the
    // desktop keeps the keys.
    for (ShortcutAction action : kShortcutActions)
        if (id == shortcut_id(action) && !wanted_[index(action)].isEmpty())
            fire(action);
}

void PortalGlobalShortcuts::on_shortcuts_changed(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty())
        return;
    if (qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != session_)
        return;
    // The list is taken as complete: a wanted action missing from it is reported as not bound.
    take_answer(qdbus_cast<PortalShortcutList>(arguments.at(1)));
}
