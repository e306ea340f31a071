/*
 * Works out each setting's value from the environment, the user's file, the stored key and the
 * working folder's .env, in rising order of precedence. load_settings() reads the two files into
 * layers, and resolve_settings() lays them over each other and gathers notes for the user about
 * refused files and folder settings. The stored key has its own step, take_stored_key(), which can
 * also be applied to values resolved earlier. The file places sit behind a lock and fall back to
 * defaults until they are set.
 */
#include "settings/settings_load.h"

#include "settings/env_file.h"
#include "settings/settings_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <string>

namespace {

// The last line of each declared setting that `origin` may set.
void take_file(SettingValues& values, const SettingsFile& file, SettingOrigin origin, SettingSource source)
{
    // Entries are applied in file order, so a repeated name ends with its last value. Undeclared
    // names are skipped.
    for (const auto& [name, value] : file.entries) {
        const std::optional<Setting> setting = Setting::find(name);
        if (setting && (setting->declaration().origins & origin))
            values.set(*setting, QString::fromStdString(value), source);
    }
}

} // namespace

LoadedSettings resolve_settings(const SettingsLayers& layers)
{
    LoadedSettings loaded;
    SettingValues& values = loaded.values;
    QStringList notes;

    // Lowest first, each layer over the one below.
    for (const Setting setting : all_settings()) {
        const QString name = QString::fromLatin1(setting.name());
        // Tests for presence, not for text: a variable set to "" still counts as set and hides the
        // default.
        if ((setting.declaration().origins & kFromEnvironment) && layers.environment.contains(name))
            values.set(setting, layers.environment.value(name), SettingSource::Environment);
    }

    if (layers.user_file) {
        if (layers.user_file->refused.isEmpty())
            take_file(values, *layers.user_file, kFromUserFile, SettingSource::UserFile);
        else
            notes << user_text::dotenv_unreadable(layers.user_file->path, layers.user_file->refused);
    }
    // Must come before the folder's file, whose own key then replaces the stored one.
    take_stored_key(values, layers.stored_key);

    if (layers.folder_file) {
        const SettingsFile& file = *layers.folder_file;
        if (!file.refused.isEmpty()) {
            notes << user_text::dotenv_unreadable(file.path, file.refused);
        } else {
            // Needs a pass of its own, because the key's line may come after the lines that depend
            // on it. A .env with just GOOGLE_GEMINI_BASE_URL and GEMINI_MODEL has the first
            // ignored and the second taken; add a GEMINI_API_KEY line anywhere and all three are
            // taken.
            bool own_key = false;
            for (const auto& entry : file.entries)
                own_key = own_key || entry.first == Setting("GEMINI_API_KEY").name();
            QStringList taken;
            QStringList ignored;
            for (const auto& [name, value] : file.entries) {
                const std::optional<Setting> setting = Setting::find(name);
                if (!setting || !(setting->declaration().origins & kFromFolderFile))
                    continue; // another program's line, or not the folder's to set
                QStringList& list = setting->declaration().steers_key && !own_key ? ignored : taken;
                // A repeated name is listed once in the note, though each of its lines is still
                // applied, the last one winning.
                if (!list.contains(QString::fromStdString(name)))
                    list << QString::fromStdString(name);
                if (&list == &taken)
                    values.set(*setting, QString::fromStdString(value), SettingSource::FolderFile);
            }
            if (!taken.isEmpty())
                notes << user_text::folder_settings_taken(file.path, taken.join(QStringLiteral(", ")));
            if (!ignored.isEmpty())
                notes << user_text::folder_settings_ignored(file.path, ignored.join(QStringLiteral(", ")));
        }
    }

    loaded.note = notes.join(QLatin1Char(' '));
    return loaded;
}

void take_stored_key(SettingValues& values, const std::optional<QString>& stored)
{
    const Setting key("GEMINI_API_KEY");
    // Replaces a key from the environment or the user's file but not one from the folder, so the
    // precedence also holds when the stored key arrives after the folder's file was applied.
    if (stored && values.source(key) != SettingSource::FolderFile)
        values.set(key, *stored, SettingSource::SecretStore);
}

namespace {

std::optional<SettingsFile> read_settings_file(const QString& path, DotenvTrust trust)
{
    if (path.isEmpty())
        return std::nullopt;
    DotenvRead read = read_dotenv(path.toStdString(), trust);
    // A missing file yields no layer and so no note; one that exists but was not read yields a
    // layer with its reason in refused.
    if (!read.exists)
        return std::nullopt;
    SettingsFile file;
    file.path = QFileInfo(path).absoluteFilePath();
    file.entries = std::move(read.entries);
    if (read.problem)
        file.refused = QString::fromStdString(*read.problem);
    return file;
}

} // namespace

LoadedSettings load_settings(const QProcessEnvironment& environment, const SettingsPlaces& places)
{
    SettingsLayers layers;
    // stored_key is left empty here, so loading does not wait for a secret store.
    layers.environment = environment;
    layers.user_file = read_settings_file(places.user_file, DotenvTrust::Any);
    layers.folder_file = read_settings_file(places.folder_file, DotenvTrust::OwnedPrivately);
    return resolve_settings(layers);
}

void drop_secrets_from_environment()
{
    // Changes the process's own environment, so the copy passed to load_settings() has to be taken
    // before this, or a key given there is lost.
    for (const Setting setting : all_settings()) {
        if (setting.declaration().secret)
            qunsetenv(std::string(setting.name()).c_str());
    }
}

QString user_settings_file()
{
#ifdef Q_OS_WIN
    // Roaming, as a user's settings are; Qt's config locations are the local one.
    const QString base = qEnvironmentVariable("APPDATA");
    return QDir(base).filePath(QStringLiteral("Quillmere/quillmere.env"));
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("quillmere/quillmere.env"));
#endif
}

namespace {

std::mutex& places_lock()
{
    static std::mutex lock;
    return lock;
}

std::optional<SettingsPlaces>& places_in_use()
{
    static std::optional<SettingsPlaces> places;
    return places;
}

} // namespace

SettingsPlaces settings_places()
{
    std::lock_guard guard(places_lock());
    if (places_in_use())
        return *places_in_use();
    // The folder's file is a relative path, so it is looked up in whatever the current folder is
    // when it is read.
    return {user_settings_file(), QStringLiteral(".env")};
}

void set_settings_places(const SettingsPlaces& places)
{
    std::lock_guard guard(places_lock());
    places_in_use() = places;
}
