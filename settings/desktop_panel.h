#pragma once

#include "settings/autostart.h"

#include <QKeySequence>
#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class ShortcutField;

// The settings window's part for life beside other programs: the two global
// shortcuts and "Start at login". A change is saved (to the .env at
// `dotenv_path`, where the value in force came from when it is empty, or
// the autostart entry) and takes effect at once: the program
// hears of a new shortcut through the signals and tells back what the desktop
// made of it with show_shortcut_state().
class DesktopPanel : public QWidget {
    Q_OBJECT

public:
    DesktopPanel(const QKeySequence& select_keys, const QKeySequence& ghost_keys, Autostart autostart,
                 QWidget* parent = nullptr, std::string dotenv_path = {});
    ~DesktopPanel() override;

    // Under the shortcut's field: the keys in force, or why there are none.
    void show_shortcut_state(bool ghost, const QKeySequence& wanted, const QString& in_force,
                             const QString& problem);

signals:
    void select_shortcut_chosen(const QKeySequence& keys);
    void ghost_shortcut_chosen(const QKeySequence& keys);
    // A shortcut field is recording keys: the global shortcuts must let them through.
    void recording(bool on);

private:
    void save(bool ghost, const QKeySequence& keys);
    void set_start_at_login(bool on);

    Autostart autostart_;
    std::string dotenv_path_;
    ShortcutField* select_ = nullptr; // object name "select_shortcut"
    ShortcutField* ghost_ = nullptr; // "ghost_shortcut"
    QLabel* select_note_ = nullptr; // "select_shortcut_note"
    QLabel* ghost_note_ = nullptr; // "ghost_shortcut_note"
    QCheckBox* start_at_login_ = nullptr; // "start_at_login"
};
