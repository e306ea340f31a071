/*
 * Checks that a key sequence can be a global shortcut and translates its key for X11, Windows and
 * the portal. single_chord() reduces the sequence to a KeyChord or a problem text; the translators
 * then work on that key. Letters, digits and F1-F24 are computed from their distance to the first
 * of their range, and other keys come from kNamedKeys. A key outside both has no translation,
 * which the numeric translators show as 0.
 */
#include "hotkey/key_chord.h"

#include <QStringList>

namespace {

// Other flags, such as the keypad one, are masked off, so a KeyChord holds just the modifiers that
// the platforms' code maps.
constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// One key in each platform's terms. Return and Enter differ in keysym and name but share virtual
// key 0x0d, so Windows cannot tell them apart here.
struct NamedKey {
    Qt::Key key;
    std::uint32_t keysym;
    unsigned virtual_key;
    const char* xkb_name;
};

// Keys beyond letters, digits and F1-F24 that make sense as a shortcut.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Space, 0x0020, 0x20, "space"},
    {Qt::Key_Print, 0xff61, 0x2c, "Print"},
    {Qt::Key_Pause, 0xff13, 0x13, "Pause"},
    {Qt::Key_Insert, 0xff63, 0x2d, "Insert"},
    {Qt::Key_Delete, 0xffff, 0x2e, "Delete"},
    {Qt::Key_Home, 0xff50, 0x24, "Home"},
    {Qt::Key_End, 0xff57, 0x23, "End"},
    {Qt::Key_PageUp, 0xff55, 0x21, "Prior"},
    {Qt::Key_PageDown, 0xff56, 0x22, "Next"},
    {Qt::Key_Left, 0xff51, 0x25, "Left"},
    {Qt::Key_Up, 0xff52, 0x26, "Up"},
    {Qt::Key_Right, 0xff53, 0x27, "Right"},
    {Qt::Key_Down, 0xff54, 0x28, "Down"},
    {Qt::Key_Return, 0xff0d, 0x0d, "Return"},
    {Qt::Key_Enter, 0xff8d, 0x0d, "KP_Enter"},
    {Qt::Key_Tab, 0xff09, 0x09, "Tab"},
    {Qt::Key_Backspace, 0xff08, 0x08, "BackSpace"},
    {Qt::Key_Escape, 0xff1b, 0x1b, "Escape"},
    {Qt::Key_Minus, 0x002d, 0xbd, "minus"},
    {Qt::Key_Equal, 0x003d, 0xbb, "equal"},
    {Qt::Key_Comma, 0x002c, 0xbc, "comma"},
    {Qt::Key_Period, 0x002e, 0xbe, "period"},
    {Qt::Key_Slash, 0x002f, 0xbf, "slash"},
    {Qt::Key_Semicolon, 0x003b, 0xba, "semicolon"},
    {Qt::Key_Apostrophe, 0x0027, 0xde, "apostrophe"},
    {Qt::Key_BracketLeft, 0x005b, 0xdb, "bracketleft"},
    {Qt::Key_BracketRight, 0x005d, 0xdd, "bracketright"},
    {Qt::Key_Backslash, 0x005c, 0xdc, "backslash"},
    {Qt::Key_QuoteLeft, 0x0060, 0xc0, "grave"},
};

// Null for a key without a row; callers must check before reading an entry.
const NamedKey* named(Qt::Key key)
{
    for (const NamedKey& entry : kNamedKeys)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

bool letter(Qt::Key key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }
bool digit(Qt::Key key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }
bool function_key(Qt::Key key) { return key >= Qt::Key_F1 && key <= Qt::Key_F24; }

bool modifier_key(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

} // namespace

ChordOrProblem single_chord(const QKeySequence& keys)
{
    if (keys.isEmpty())
        return {std::nullopt, QStringLiteral("No keys were given.")};
    if (keys.count() > 1)
        return {std::nullopt,
                QStringLiteral("%1 is a sequence of keys; a global shortcut is one key with its modifiers.")
                    .arg(shown_keys(keys))};
    const QKeyCombination combination = keys[0];
    const Qt::Key key = combination.key();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & kChordModifiers;
    // A sequence can hold a modifier as its key, which the mask above does not remove, so it is
    // caught here.
    if (modifier_key(key) || key == Qt::Key_unknown)
        return {std::nullopt, QStringLiteral("%1 has no key besides the modifiers.").arg(shown_keys(keys))};
    // The keysym test stands for Windows too: x11_keysym() and windows_virtual_key() cover the
    // same ranges and the same table, whose rows fill both columns.
    if (x11_keysym(key) == 0)
        return {std::nullopt, QStringLiteral("%1 cannot be a global shortcut: choose a letter, a digit, a function "
                                             "key or a key such as Print, with modifiers.")
                                  .arg(shown_keys(keys))};
    return {KeyChord{modifiers, key}, {}};
}

std::uint32_t x11_keysym(Qt::Key key)
{
    if (letter(key))
        return 'a' + (key - Qt::Key_A);
    if (digit(key))
        return '0' + (key - Qt::Key_0);
    // F5 lies 4 above F1: 0xffbe + 4 = 0xffc2.
    if (function_key(key))
        return 0xffbe + (key - Qt::Key_F1);
    const NamedKey* entry = named(key);
    return entry ? entry->keysym : 0;
}

unsigned windows_virtual_key(Qt::Key key)
{
    // Upper case here, unlike the keysym: Q is 'A' + 16 = 0x51.
    if (letter(key))
        return 'A' + (key - Qt::Key_A);
    if (digit(key))
        return '0' + (key - Qt::Key_0);
    if (function_key(key))
        return 0x70 + (key - Qt::Key_F1);
    const NamedKey* entry = named(key);
    return entry ? entry->virtual_key : 0;
}

// Modifiers come in a fixed order, then the key, so Shift+Ctrl+PageUp gives "CTRL+SHIFT+Prior". A
// key without a name would add no part and leave the modifiers alone, so pass a chord that
// single_chord() accepted.
QString portal_trigger(const KeyChord& chord)
{
    QStringList parts;
    if (chord.modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (chord.modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (chord.modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (chord.modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    if (letter(chord.key))
        parts << QString(QChar(u'a' + (chord.key - Qt::Key_A)));
    else if (digit(chord.key))
        parts << QString(QChar(u'0' + (chord.key - Qt::Key_0)));
    else if (function_key(chord.key))
        parts << QStringLiteral("F%1").arg(chord.key - Qt::Key_F1 + 1);
    else if (const NamedKey* entry = named(chord.key))
        parts << QString::fromLatin1(entry->xkb_name);
    return parts.join(QLatin1Char('+'));
}

QString shown_keys(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}
