#pragma once

#include <QString>
#include <QStringList>

// What the program's arguments ask for.
struct CommandLine {
    enum class Action {
        Run, // open the main window, as with no arguments
        Select, // the same, then start a selection at once
        Exit, // print `out` / `err` and end with `exit_code`, no window
    };
    Action action = Action::Run;
    bool hidden = false; // --hidden: the main window starts hidden in the tray (a start at login)
    int exit_code = 0;
    QString out; // for standard output
    QString err; // for standard error
};

// Reads `arguments` (the first is the program). Needs no application object,
// so --help and --version work without a display. Qt's own options
// (-platform, -display, ...) are let through for QApplication.
CommandLine parse_command_line(const QStringList& arguments);
