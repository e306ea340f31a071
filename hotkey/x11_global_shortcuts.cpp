// X11: a passive grab of each shortcut on every root window, with and without
// Caps Lock and Num Lock (the server matches modifiers exactly), through Qt's
// own xcb connection; the key presses come through a native event filter.

#include "hotkey/key_chord.h"
#include "hotkey/x11_global_shortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
constexpr std::uint16_t kBadAccess = 10; // X error: another client holds the grab

struct Grab {
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
};

} // namespace

// Runs inside Qt's own event dispatch and passes key presses and releases to key_event().
// Returning true stops Qt from handling the event further, so events that are not ours must return
// false.
class X11GlobalShortcuts::Filter : public QAbstractNativeEventFilter {
public:
    explicit Filter(X11GlobalShortcuts& owner)
        : owner_(owner)
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events another client sent with SendEvent; it is masked off so
        // the comparison sees the bare event code.
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        // One cast serves both kinds, since xcb declares the release event as the same struct as
        // the press.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        return owner_.key_event(kind == XCB_KEY_PRESS, key->detail, key->state);
    }

private:
    X11GlobalShortcuts& owner_;
};

// The roots and the Num Lock mask must be known before the first take(), which builds its grabs
// from both. The filter only stores the reference here, so passing *this this early is fine.
X11GlobalShortcuts::X11GlobalShortcuts(xcb_connection_t* connection, QObject* parent)
    : GlobalShortcuts(parent)
    , connection_(connection)
    , filter_(std::make_unique<Filter>(*this))
{
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem;
         xcb_screen_next(&it))
        roots_.push_back(it.data->root);
    num_lock_mask_ = find_num_lock_mask();
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    // The filter goes first, so no key event reaches this object while its grabs are being
    // released.
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    for (ShortcutAction action : kShortcutActions)
        release(action);
    xcb_flush(connection_);
}

// Searches the server's keyboard table, a flat array with one row of keysyms per keycode starting
// at min_keycode. With keycodes 8 to 255, count is 248 and row 0 belongs to keycode 8. The result
// is empty when the request fails or no key carries the keysym.
std::vector<xcb_keycode_t> X11GlobalShortcuts::keycodes_of(std::uint32_t keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    std::vector<xcb_keycode_t> found;
    if (!reply)
        return found;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        // The first two columns: the key without and with Shift.
        for (int column = 0; column < per && column < 2; ++column) {
            if (syms[code * per + column] == keysym) {
                found.push_back(xcb_keycode_t(setup->min_keycode + code));
                // A key with the keysym in both columns is listed once.
                break;
            }
        }
    }
    std::free(reply);
    return found;
}

// Finds which of the eight modifier bits the Num Lock key sets. The reply lists the keycodes of
// modifier 0, then of modifier 1, and so on; a Num Lock key found under modifier 4 gives 1 << 4 =
// 16, which is Mod2.
std::uint16_t X11GlobalShortcuts::find_num_lock_mask() const
{
    const std::vector<xcb_keycode_t> num_lock = keycodes_of(kNumLockKeysym);
    std::uint16_t mask = 0;
    if (xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int per = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < per; ++i)
                for (xcb_keycode_t code : num_lock)
                    if (code != 0 && codes[modifier * per + i] == code)
                        mask |= std::uint16_t(1u << modifier);
        std::free(reply);
    }
    return mask ? mask : std::uint16_t(XCB_MOD_MASK_2); // where nearly every layout has it
}

void X11GlobalShortcuts::apply(ShortcutAction action, const QKeySequence& keys)
{
    // The old shortcut goes first, whatever becomes of the new one. The early returns below then
    // leave an empty entry, which take() skips when a suspension ends.
    release(action);
    if (keys.isEmpty())
        return;
    const ChordOrProblem chord = single_chord(keys);
    if (!chord.chord) {
        report(action, {}, chord.problem);
        return;
    }
    const std::vector<xcb_keycode_t> codes = keycodes_of(x11_keysym(chord.chord->key));
    if (codes.empty()) {
        report(action, {},
               QStringLiteral("%1 is not on this keyboard layout.").arg(shown_keys(keys)));
        return;
    }
    // Only these four bits are ever stored, and key_event() compares the same four. Ctrl+Alt gives
    // 4 | 8 = 12.
    std::uint16_t modifiers = 0;
    if (chord.chord->modifiers & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (chord.chord->modifiers & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (chord.chord->modifiers & Qt::AltModifier)
        modifiers |= XCB_MOD_MASK_1;
    if (chord.chord->modifiers & Qt::MetaModifier)
        modifiers |= XCB_MOD_MASK_4;
    Wanted& wanted = wanted_[index(action)];
    wanted.keycodes = codes;
    wanted.modifiers = modifiers;
    wanted.shown = shown_keys(keys);
    if (suspended())
        return; // taken when the suspension ends
    take(action);
}

// Grabs the stored shortcut completely or not at all, and reports the outcome. With modifiers 12
// and Num Lock on 16, each key is grabbed on each root with 12, 14, 28 and 30.
void X11GlobalShortcuts::take(ShortcutAction action)
{
    Wanted& wanted = wanted_[index(action)];
    if (wanted.keycodes.empty())
        return;
    const std::uint16_t lock = XCB_MOD_MASK_LOCK;
    const std::uint16_t extras[] = {0, lock, num_lock_mask_, std::uint16_t(lock | num_lock_mask_)};
    // Sent together, then checked: one round trip per grab would cost start-up time.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_window_t root : roots_)
        for (xcb_keycode_t code : wanted.keycodes)
            for (std::uint16_t extra : extras)
                cookies.push_back(xcb_grab_key_checked(connection_, 0, root, std::uint16_t(wanted.modifiers | extra),
                                                       code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken_elsewhere = false;
    QString other_error;
    for (xcb_void_cookie_t cookie : cookies) {
        // Null means the grab succeeded. The first check waits for the server; errors are
        // allocated by xcb and freed here.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            if (error->error_code == kBadAccess)
                taken_elsewhere = true;
            else
                other_error = QStringLiteral("X error %1").arg(error->error_code);
            std::free(error);
        }
    }
    if (taken_elsewhere || !other_error.isEmpty()) {
        // Some of the grabs may have succeeded; they are given back so that no half-working
        // shortcut remains. The keycodes stay stored, so the end of a later suspension tries
        // again.
        ungrab(wanted);
        wanted.grabbed = false;
        report(action, {},
               taken_elsewhere ? QStringLiteral("%1 is already taken by another program.").arg(wanted.shown)
                               : QStringLiteral("%1 could not be taken (%2).").arg(wanted.shown, other_error));
        return;
    }
    wanted.grabbed = true;
    report(action, wanted.shown, {});
}

// Must walk the same roots, keycodes and modifier combinations as take(), or some grabs would stay
// behind. The flush sends the requests at once instead of leaving them in xcb's buffer. Callers
// update `grabbed` themselves.
void X11GlobalShortcuts::ungrab(const Wanted& wanted)
{
    const std::uint16_t lock = XCB_MOD_MASK_LOCK;
    const std::uint16_t extras[] = {0, lock, num_lock_mask_, std::uint16_t(lock | num_lock_mask_)};
    for (xcb_window_t root : roots_)
        for (xcb_keycode_t code : wanted.keycodes)
            for (std::uint16_t extra : extras)
                xcb_ungrab_key(connection_, code, root, std::uint16_t(wanted.modifiers | extra));
    xcb_flush(connection_);
}

void X11GlobalShortcuts::release(ShortcutAction action)
{
    Wanted& wanted = wanted_[index(action)];
    // A grab another client holds is not ours to release.
    if (wanted.grabbed)
        ungrab(wanted);
    // Cleared only after ungrab(), which needs the keycodes and modifiers.
    wanted = Wanted{};
}

// Suspending gives up the grabs but keeps what is wanted, so resuming can take it again. Resuming
// also takes shortcuts set during the suspension and retries those that failed before.
void X11GlobalShortcuts::suspend(bool on)
{
    for (ShortcutAction action : kShortcutActions) {
        Wanted& wanted = wanted_[index(action)];
        if (on && wanted.grabbed) {
            ungrab(wanted);
            wanted.grabbed = false;
        } else if (!on && !wanted.grabbed) {
            take(action);
        }
    }
}

bool X11GlobalShortcuts::key_event(bool press, std::uint8_t keycode, std::uint16_t state)
{
    // Drops Caps Lock, Num Lock and the mouse button bits, which the grabs tolerate but the stored
    // modifiers lack. Ctrl+Alt with Num Lock on Mod2 arrives as 28 and becomes 12.
    const std::uint16_t relevant =
        state & std::uint16_t(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (ShortcutAction action : kShortcutActions) {
        Wanted& wanted = wanted_[index(action)];
        if (!wanted.grabbed || relevant != wanted.modifiers)
            continue;
        if (std::find(wanted.keycodes.begin(), wanted.keycodes.end(), keycode) == wanted.keycodes.end())
            continue;
        // A held key repeats as presses; one press, one action.
        if (press && !wanted.down)
            fire(action);
        wanted.down = press;
        // Matching repeats and releases are consumed too, though they fire nothing.
        return true;
    }
    return false;
}

std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    // Sharing Qt's connection matters: Qt reads its events, so the grabbed keys pass through the
    // native event filter.
    return std::make_unique<X11GlobalShortcuts>(x11->connection());
}
