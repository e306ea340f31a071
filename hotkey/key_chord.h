#pragma once

// A shortcut as the platforms take it: modifiers and one key, and that key's
// name in each platform's terms. Pure rules, tested without a desktop.

#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <optional>

struct KeyChord {
    Qt::KeyboardModifiers modifiers; // Shift, Control, Alt, Meta (the Windows / Super key)
    Qt::Key key = Qt::Key_unknown;
};

// The one chord of `keys`, or the reason it cannot be a global shortcut (two
// or more chords, a modifier alone, a key the platforms have no name for).
struct ChordOrProblem {
    std::optional<KeyChord> chord;
    QString problem;
};
ChordOrProblem single_chord(const QKeySequence& keys);

// The X keysym of `key` (lower-case for letters); 0 when there is none.
std::uint32_t x11_keysym(Qt::Key key);
// The Windows virtual-key code of `key`; 0 when there is none.
unsigned windows_virtual_key(Qt::Key key);
// The trigger the GlobalShortcuts portal takes, e.g. "CTRL+ALT+q" (modifiers
// CTRL, ALT, SHIFT, LOGO and the key's XKB keysym name).
QString portal_trigger(const KeyChord& chord);

// The shortcut as the program shows it, e.g. "Ctrl+Alt+Q".
QString shown_keys(const QKeySequence& keys);
