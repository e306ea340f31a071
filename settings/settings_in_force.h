#pragma once

// The settings in force: one value per declared setting, and where it came
// from, held in memory behind one lock. Nothing is kept in the process
// environment, so children started by Quillmere inherit no key.

#include "settings/setting_table.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

enum class SettingSource {
    Unset,
    Environment, // inherited at start
    UserFile, // the per-user settings file
    SecretStore, // the system's secret store (the key only)
    FolderFile, // the working folder's .env
};

class SettingValues {
public:
    // None when unset; a value set to "" is set.
    std::optional<QString> value(Setting setting) const;
    // The value, or the declared default when unset.
    QString value_or_default(Setting setting) const;
    SettingSource source(Setting setting) const;

    void set(Setting setting, const QString& value, SettingSource source);
    void unset(Setting setting);

private:
    struct Entry {
        QString value;
        SettingSource source = SettingSource::Unset;
    };
    std::array<Entry, kSettingCount> entries_{};
};

// A copy of the settings in force, taken under the lock: one job reads one
// consistent set even while the settings window saves.
SettingValues settings_in_force();

// Replaces them all (at start, and in tests).
void set_settings_in_force(const SettingValues& values);

// Changes several at once under the lock, so no reader sees half a save.
void change_settings_in_force(const std::function<void(SettingValues&)>& change);
