#pragma once

#include "hotkey/global_shortcuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// A shortcut as the GlobalShortcuts portal passes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;
Q_DECLARE_METATYPE(PortalShortcut)
class QDBusArgument;
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Wayland desktops: org.freedesktop.portal.GlobalShortcuts. The desktop owns
// the keys: it may give another one than asked for, or ask the user first, and
// says which it gave; changed() then names that. Every bind() opens a new
// session (closing the previous one) that binds all wanted shortcuts at once.
class PortalGlobalShortcuts : public GlobalShortcuts {
    Q_OBJECT

public:
    explicit PortalGlobalShortcuts(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // The ids and descriptions the desktop shows in its shortcut settings.
    static QString shortcut_id(ShortcutAction action);
    static QString description(ShortcutAction action);

protected:
    void apply(ShortcutAction action, const QKeySequence& keys) override;

private slots:
    void on_session_response(uint code, const QVariantMap& results);
    void on_bind_response(uint code, const QVariantMap& results);
    void on_activated(const QDBusMessage& message);
    void on_shortcuts_changed(const QDBusMessage& message);

private:
    void rebind();
    void bind_in_session();
    void close_session();
    QString listen(const char* slot);
    void stop_listening();
    void fail_all(const QString& problem);
    void take_answer(const PortalShortcutList& shortcuts);
    void call_failed(const QDBusMessage& reply);

    QDBusConnection bus_;
    QKeySequence wanted_[2];
    bool rebind_queued_ = false;
    QString session_; // the open session's object path
    QString request_path_; // where the answer to the open request comes from
    const char* request_slot_ = nullptr;
    quint64 tokens_ = 0;
};
