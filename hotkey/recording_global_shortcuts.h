#pragma once

#include "hotkey/global_shortcuts.h"

#include <QList>
#include <QPair>

// For tests: notes what was asked and answers as the test says: each bind is
// in force at once unless `refuse` holds a problem for it; press() stands in
// for the user pressing the keys anywhere.
class RecordingGlobalShortcuts : public GlobalShortcuts {
public:
    using GlobalShortcuts::GlobalShortcuts;

    QList<QPair<ShortcutAction, QKeySequence>> binds;
    QList<bool> suspensions;
    QString refuse; // when set, every bind fails with it

    void press(ShortcutAction action) { fire(action); }
    // An answer that comes later, as the portal's may.
    void answer(ShortcutAction action, const QString& in_force, const QString& problem)
    {
        report(action, in_force, problem);
    }

protected:
    void apply(ShortcutAction action, const QKeySequence& keys) override
    {
        binds << qMakePair(action, keys);
        if (keys.isEmpty())
            return;
        if (refuse.isEmpty())
            report(action, keys.toString(QKeySequence::NativeText), {});
        else
            report(action, {}, refuse);
    }
    void suspend(bool on) override { suspensions << on; }
};

// Where no platform offers global shortcuts: each bind says so.
class UnsupportedGlobalShortcuts : public GlobalShortcuts {
public:
    UnsupportedGlobalShortcuts(QString reason, QObject* parent = nullptr)
        : GlobalShortcuts(parent)
        , reason_(std::move(reason))
    {
    }

protected:
    void apply(ShortcutAction action, const QKeySequence& keys) override
    {
        if (!keys.isEmpty())
            report(action, {}, reason_);
    }

private:
    QString reason_;
};
