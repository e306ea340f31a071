#pragma once

// "Start at login": the desktop starts the program with --hidden when the
// user logs in. Linux: an XDG autostart entry in `folder` (by default
// $XDG_CONFIG_HOME/autostart); Windows: the per-user Run key.

#include <QString>

class Autostart {
public:
    // `program`: the path the entry starts. `folder`: where the autostart
    // entry lives (tests give a folder of their own); ignored on Windows.
    explicit Autostart(QString program, QString folder = default_folder());

    bool enabled() const;
    // Throws QuillmereError naming the file (or key) and the reason.
    void set_enabled(bool on) const;

    // The desktop entry's Exec line for `program` started with --hidden,
    // quoted as the desktop entry format asks.
    static QString exec_line(const QString& program);
    static QString default_folder();
    QString entry_path() const;

private:
    QString program_;
    QString folder_;
};

// The argument that marks a start at login: the main window stays hidden in the tray.
inline const QString kHiddenArgument = QStringLiteral("--hidden");
