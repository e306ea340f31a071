/*
 * Sorts each setting into changes for the per-user file or the working folder's .env, going by the
 * source recorded in the settings in force. The key is offered to the store during this sorting,
 * before either file is written. The files follow, and the values in force change last, with their
 * new sources. key_place reads such a source back and turns it into the sentence that says where
 * the key is.
 */
#include "settings/settings_save.h"

#include "core/error.h"
#include "settings/env_file.h"
#include "settings/private_file.h"
#include "settings/settings_texts.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::string name_of(Setting setting)
{
    return std::string(setting.name());
}

} // namespace

SettingSource save_settings(const QString& key, const SettingChanges& values, const SettingsPlaces& places,
                            KeyStore& store)
{
    const SettingValues now = settings_in_force();
    const auto from_folder = [&](Setting setting) { return now.source(setting) == SettingSource::FolderFile; };
    DotenvChanges user_changes;
    DotenvChanges folder_changes;

    const Setting key_setting("GEMINI_API_KEY");
    // A key and GOOGLE_GEMINI_BASE_URL both from the folder's .env keep the key there, and the
    // store is not written. A key alone from that file has its line dropped there and goes to the
    // store or the user file.
    const bool folder_owns_key =
        from_folder(key_setting) && (from_folder("GOOGLE_GEMINI_BASE_URL") || from_folder("SSL_CERT_FILE"));
    // Read before the write below replaces it; the catch block needs the old key to put it back.
    const std::optional<QString> stored_before = store.read();
    SettingSource key_source = SettingSource::FolderFile;
    if (folder_owns_key) {
        folder_changes.emplace_back(name_of(key_setting), key.toStdString());
    } else {
        if (from_folder(key_setting))
            folder_changes.emplace_back(name_of(key_setting), std::nullopt);
        if (store.write(key)) {
            key_source = SettingSource::SecretStore;
            user_changes.emplace_back(name_of(key_setting), std::nullopt);
        } else {
            key_source = SettingSource::UserFile;
            user_changes.emplace_back(name_of(key_setting), key.toStdString());
        }
    }

    // Runs parallel to `values`: sources[i] belongs to values[i] when they are put in force at the
    // end.
    std::vector<SettingSource> sources;
    for (const auto& [setting, value] : values) {
        const bool folder = from_folder(setting);
        // With an empty default, a value of two spaces counts as default and is passed as nullopt;
        // with a default that is not empty, the same blank value is written out.
        const bool is_default = value == setting.declaration().default_value
            || (setting.declaration().default_value.isEmpty() && value.trimmed().isEmpty());
        (folder ? folder_changes : user_changes)
            .emplace_back(name_of(setting), is_default ? std::nullopt : std::optional(value.toStdString()));
        sources.push_back(folder ? SettingSource::FolderFile : SettingSource::UserFile);
    }

    try {
        if (!user_changes.empty()) {
            make_private_folder(QFileInfo(places.user_file).absolutePath());
            save_dotenv(places.user_file.toStdString(), user_changes);
        }
        if (!folder_changes.empty())
            save_dotenv(places.folder_file.toStdString(), folder_changes);
    } catch (const QuillmereError&) {
        // The store gets back what it held: nothing of this save stays.
        if (key_source == SettingSource::SecretStore) {
            if (stored_before)
                store.write(*stored_before);
            else
                store.remove();
        }
        throw;
    }
    // The store did not take the new key: an older one left there would
    // rank above the file at the next start.
    if (key_source == SettingSource::UserFile && stored_before)
        store.remove();

    // Reached only once the file writes have succeeded, since the catch block rethrows.
    change_settings_in_force([&](SettingValues& in_force) {
        in_force.set(key_setting, key, key_source);
        for (std::size_t i = 0; i < values.size(); ++i)
            in_force.set(values[i].first, values[i].second, sources[i]);
    });
    return key_source;
}

QString key_place(const SettingValues& values, const SettingsPlaces& places, const KeyStore& store)
{
    const auto absolute = [](const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); };
    switch (values.source("GEMINI_API_KEY")) {
    case SettingSource::SecretStore: return user_text::key_kept_in_store(store.name());
    case SettingSource::FolderFile: return user_text::key_kept_in_file(absolute(places.folder_file));
    case SettingSource::UserFile: return user_text::key_kept_in_file(absolute(places.user_file));
    case SettingSource::Environment: return user_text::kKeyFromEnvironment;
    case SettingSource::Unset: break;
    }
    // Only an unset key gets here; an empty store name selects the text that names the file.
    return store.name().isEmpty() ? user_text::key_will_be_kept_in_file(absolute(places.user_file))
                                  : user_text::key_will_be_kept_in_store(store.name());
}
