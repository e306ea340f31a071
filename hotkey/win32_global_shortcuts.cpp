/*
 * Registers hot keys with Windows and turns their WM_HOTKEY messages into fire(). apply() stores
 * the translated keys in wanted_, and take() registers them and reports the outcome. The native
 * event filter picks the messages out of Qt's event loop and passes the id to hot_key(). suspend()
 * unregisters without forgetting the keys, so that take() can register them again, while release()
 * does forget them.
 */
#include "hotkey/win32_global_shortcuts.h"

#include "hotkey/key_chord.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace {

// Identifiers of an application's hot keys lie below 0xC000.
constexpr int kFirstId = 0x5131;

// The system allocates the text, so it must go back through LocalFree. Without a text the number
// stands in: code 5 would give "error 5".
QString system_message(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed() : QStringLiteral("error %1").arg(code);
    if (text)
        LocalFree(text);
    return message;
}

} // namespace

class Win32GlobalShortcuts::Filter : public QAbstractNativeEventFilter {
public:
    explicit Filter(Win32GlobalShortcuts& owner)
        : owner_(owner)
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        return msg->message == WM_HOTKEY && owner_.hot_key(int(msg->wParam));
    }

private:
    Win32GlobalShortcuts& owner_;
};

Win32GlobalShortcuts::Win32GlobalShortcuts(QObject* parent)
    : GlobalShortcuts(parent)
    , filter_(std::make_unique<Filter>(*this))
{
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

Win32GlobalShortcuts::~Win32GlobalShortcuts()
{
    // Taken out first, so the filter passes no message on while the keys are released.
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    for (ShortcutAction action : kShortcutActions)
        release(action);
}

// Select gets 0x5131 and Ghost 0x5132.
int Win32GlobalShortcuts::hot_key_id(ShortcutAction action)
{
    return kFirstId + index(action);
}

void Win32GlobalShortcuts::apply(ShortcutAction action, const QKeySequence& keys)
{
    // Frees the id for the new keys and empties the slot, so keys refused below leave nothing for
    // a later take().
    release(action);
    if (keys.isEmpty())
        return;
    const ChordOrProblem chord = single_chord(keys);
    if (!chord.chord) {
        report(action, {}, chord.problem);
        return;
    }
    Wanted& wanted = wanted_[index(action)];
    wanted.virtual_key = windows_virtual_key(chord.chord->key);
    // A held key repeats; MOD_NOREPEAT makes it one WM_HOTKEY.
    wanted.modifiers = MOD_NOREPEAT;
    if (chord.chord->modifiers & Qt::ShiftModifier)
        wanted.modifiers |= MOD_SHIFT;
    if (chord.chord->modifiers & Qt::ControlModifier)
        wanted.modifiers |= MOD_CONTROL;
    if (chord.chord->modifiers & Qt::AltModifier)
        wanted.modifiers |= MOD_ALT;
    if (chord.chord->modifiers & Qt::MetaModifier)
        wanted.modifiers |= MOD_WIN;
    wanted.shown = shown_keys(keys);
    // While suspended the keys just wait in wanted_, and the action stays pending until
    // suspend(false) calls take().
    if (!suspended())
        take(action);
}

void Win32GlobalShortcuts::take(ShortcutAction action)
{
    Wanted& wanted = wanted_[index(action)];
    // Virtual key 0 marks an empty slot; a registered one needs no second call.
    if (wanted.virtual_key == 0 || wanted.registered)
        return;
    // With no window given, WM_HOTKEY goes to the calling thread's queue, so registering and
    // unregistering belong on the same thread.
    if (RegisterHotKey(nullptr, hot_key_id(action), wanted.modifiers, wanted.virtual_key)) {
        wanted.registered = true;
        report(action, wanted.shown, {});
        return;
    }
    const DWORD code = GetLastError();
    report(action, {},
           code == ERROR_HOTKEY_ALREADY_REGISTERED
               ? QStringLiteral("%1 is already taken by another program.").arg(wanted.shown)
               : QStringLiteral("%1 could not be taken: %2").arg(wanted.shown, system_message(code)));
}

void Win32GlobalShortcuts::release(ShortcutAction action)
{
    Wanted& wanted = wanted_[index(action)];
    if (wanted.registered)
        UnregisterHotKey(nullptr, hot_key_id(action));
    wanted = Wanted{};
}

// Another program may take the key in the meantime; take() then reports that on resuming.
void Win32GlobalShortcuts::suspend(bool on)
{
    for (ShortcutAction action : kShortcutActions) {
        Wanted& wanted = wanted_[index(action)];
        if (on && wanted.registered) {
            UnregisterHotKey(nullptr, hot_key_id(action));
            wanted.registered = false;
        } else if (!on) {
            take(action);
        }
    }
}

bool Win32GlobalShortcuts::hot_key(int id)
{
    for (ShortcutAction action : kShortcutActions) {
        // A message queued before the key was unregistered may still arrive; the registered check
        // ignores it.
        if (id == hot_key_id(action) && wanted_[index(action)].registered) {
            fire(action);
            return true;
        }
    }
    return false;
}
