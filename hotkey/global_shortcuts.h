#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

// What a global shortcut does.
enum class ShortcutAction {
    Select, // "Select & Simplify"
    Ghost, // Ghost-mode of the newest result overlay
};
inline constexpr std::array kShortcutActions{ShortcutAction::Select, ShortcutAction::Ghost};

// Where one action's shortcut stands.
struct ShortcutState {
    QKeySequence wanted; // what was asked for; empty: none
    QString in_force; // the keys the desktop gave, as it names them; empty while none work
    QString problem; // why `wanted` is not in force (taken, refused, unsupported); empty otherwise
    bool pending = false; // asked, no answer yet (the portal may ask the user first)
};

// Keys that work while any program has the focus. One implementation per
// platform (X11 grab, Win32 RegisterHotKey, the desktop's GlobalShortcuts
// portal), chosen in system_global_shortcuts(); tests use
// RecordingGlobalShortcuts. Lives on the UI thread.
class GlobalShortcuts : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks for `keys` to trigger `action`; an empty sequence releases it. The
    // outcome comes as changed(action), at once or later.
    void bind(ShortcutAction action, const QKeySequence& keys);
    ShortcutState state(ShortcutAction action) const { return states_[index(action)]; }

    // While on, no activation is reported and, where the platform can, the
    // keys reach the focused window: our own settings window records a new
    // key with them.
    void set_suspended(bool on);
    bool suspended() const { return suspended_; }

signals:
    void activated(ShortcutAction action);
    void changed(ShortcutAction action);

protected:
    // The platform's part of bind(): take `keys` (or release them when
    // empty), then report() the outcome, now or later.
    virtual void apply(ShortcutAction action, const QKeySequence& keys) = 0;
    // The platform's part of set_suspended(); activations are muted here.
    virtual void suspend(bool /*on*/) {}

    void report(ShortcutAction action, const QString& in_force, const QString& problem);
    // A key press of `action` seen by the platform.
    void fire(ShortcutAction action);

    static int index(ShortcutAction action) { return action == ShortcutAction::Select ? 0 : 1; }

private:
    std::array<ShortcutState, 2> states_;
    bool suspended_ = false;
};

// Everything the program needs of the desktop, for the one place that picks.
struct ShortcutPlatform {
    bool wayland = false; // a Wayland desktop, even while Qt runs on XWayland
};

// The one place the platform's implementation is chosen: Win32 on Windows,
// the GlobalShortcuts portal on a Wayland desktop, an X11 grab on X11, and
// elsewhere one that says no platform offers global shortcuts.
std::unique_ptr<GlobalShortcuts> system_global_shortcuts(const ShortcutPlatform& platform);
