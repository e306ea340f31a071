/*
 * Translates a global shortcut between its text in the settings and a key sequence, and loads or
 * saves it. In both directions an absent value stands for the default keys and an empty one for no
 * shortcut. Saving writes the .env file first and changes the settings in force only afterwards,
 * so a write that throws leaves them as they were.
 */
#include "settings/shortcut_settings.h"

#include "settings/env_file.h"
#include "settings/private_file.h"
#include "settings/settings_in_force.h"
#include "settings/settings_load.h"

#include <QFileInfo>

#include <QtGlobal>

ShortcutSetting parse_shortcut_setting(const std::optional<QString>& value, const QKeySequence& default_keys)
{
    if (!value)
        return {default_keys, {}};
    const QString text = value->trimmed();
    if (text.isEmpty())
        return {};
    QString asked = text;
    // With the blanks gone, "Ctrl + Alt + Q" equals the "Ctrl+Alt+Q" that toString() gives in the
    // comparison below.
    asked.remove(QLatin1Char(' '));
    const QKeySequence keys = QKeySequence::fromString(asked, QKeySequence::PortableText);
    // Qt reads an unknown name as an unknown key instead of failing.
    if (keys.isEmpty() || keys.toString(QKeySequence::PortableText).compare(asked, Qt::CaseInsensitive) != 0
        || keys[0].key() == Qt::Key_unknown)
        return {{}, QStringLiteral("\"%1\" names no keys; write it as, e.g., Ctrl+Alt+Q.").arg(text)};
    return {keys, {}};
}

std::optional<std::string> shortcut_setting_value(const QKeySequence& keys, const QKeySequence& default_keys)
{
    // Cleared keys differ from a non-empty default, so they are stored as an empty value, which
    // parses back to none.
    if (keys == default_keys)
        return std::nullopt;
    return keys.toString(QKeySequence::PortableText).toStdString();
}

ShortcutSetting read_shortcut_setting(const char* variable, const QKeySequence& default_keys)
{
    const std::optional<Setting> setting = Setting::find(variable);
    return parse_shortcut_setting(setting ? settings_in_force().value(*setting) : std::nullopt, default_keys);
}

void save_shortcut_setting(const std::string& path, const char* variable, const QKeySequence& keys,
                           const QKeySequence& default_keys)
{
    const std::optional<Setting> setting = Setting::find(variable);
    std::string target = path;
    SettingSource source = SettingSource::UserFile;
    if (target.empty()) {
        // Where the value in force came from: the working folder's .env keeps
        // what it set, everything else goes to the per-user settings.
        const SettingsPlaces places = settings_places();
        // Only a value that the folder's file supplied goes back there; written to the user file
        // instead, it would stay hidden behind the folder's.
        if (setting && settings_in_force().source(*setting) == SettingSource::FolderFile) {
            target = places.folder_file.toStdString();
            source = SettingSource::FolderFile;
        } else {
            make_private_folder(QFileInfo(places.user_file).absolutePath());
            target = places.user_file.toStdString();
        }
    }
    const std::optional<std::string> value = shortcut_setting_value(keys, default_keys);
    save_dotenv(target, {{variable, value}});
    // A variable that Setting does not know is still written to the file, but has no value in
    // force to change.
    if (!setting)
        return;
    change_settings_in_force([&](SettingValues& values) {
        if (value)
            values.set(*setting, QString::fromStdString(*value), source);
        else
            values.unset(*setting);
    });
}
