#pragma once

// The global shortcuts as settings: QUILLMERE_SHORTCUT starts "Select &
// Simplify" (unset: the default; empty: none), QUILLMERE_GHOST_SHORTCUT
// switches the newest overlay's Ghost-mode (unset or empty: none). Values are
// Qt's portable key names, e.g. "Ctrl+Alt+Q".

#include <QKeySequence>
#include <QString>

#include <optional>
#include <string>

inline constexpr const char* kShortcutVariable = "QUILLMERE_SHORTCUT";
inline constexpr const char* kGhostShortcutVariable = "QUILLMERE_GHOST_SHORTCUT";
// Left free by GNOME, KDE Plasma, Xfce, Cinnamon and the tiling window
// managers. On Windows Ctrl+Alt is AltGr, and AltGr+Q types "@" on German and
// other layouts: there Shift joins in (see the README).
#ifdef Q_OS_WIN
inline const QKeySequence kDefaultShortcut{Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Q};
#else
inline const QKeySequence kDefaultShortcut{Qt::CTRL | Qt::ALT | Qt::Key_Q};
#endif

struct ShortcutSetting {
    QKeySequence keys; // empty: none
    QString problem; // a value that names no keys; `keys` is then empty
};

// `value` as the variable held it (none: unset).
ShortcutSetting parse_shortcut_setting(const std::optional<QString>& value, const QKeySequence& default_keys);
// The value that gives back `keys`; none when the line can go (the default).
std::optional<std::string> shortcut_setting_value(const QKeySequence& keys, const QKeySequence& default_keys);

// The setting as it is in force.
ShortcutSetting read_shortcut_setting(const char* variable, const QKeySequence& default_keys);
// Into the .env at `path`; an empty path: where the value in force came
// from (the working folder's .env when it set it, else the per-user
// settings). Then in force. Throws QuillmereError as save_dotenv does.
void save_shortcut_setting(const std::string& path, const char* variable, const QKeySequence& keys,
                           const QKeySequence& default_keys);
