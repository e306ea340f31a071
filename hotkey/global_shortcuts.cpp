/*
 * Holds each action's state and the mute flag: bind() passes keys to the platform's apply(), whose
 * answer returns through report(), and key presses pass through fire().
 */
#include "hotkey/global_shortcuts.h"

void GlobalShortcuts::bind(ShortcutAction action, const QKeySequence& keys)
{
    ShortcutState& state = states_[index(action)];
    // Set before apply(), which may report() at once and would have its answer overwritten.
    state = ShortcutState{keys, {}, {}, !keys.isEmpty()};
    apply(action, keys);
    if (keys.isEmpty())
        emit changed(action);
}

void GlobalShortcuts::set_suspended(bool on)
{
    if (on == suspended_)
        return;
    suspended_ = on;
    suspend(on);
}

void GlobalShortcuts::report(ShortcutAction action, const QString& in_force, const QString& problem)
{
    ShortcutState& state = states_[index(action)];
    state.in_force = in_force;
    state.problem = problem;
    state.pending = false;
    emit changed(action);
}

void GlobalShortcuts::fire(ShortcutAction action)
{
    if (!suspended_)
        emit activated(action);
}
