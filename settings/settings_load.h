#pragma once

// Where the settings in force come from, and in which order: the one place
// that decides it. Highest first:
//   1. the working folder's .env, within its rules (below);
//   2. the per-user settings: the settings file, and the secret store for the key;
//   3. the environment Quillmere was started with.
// A setting takes its value from the highest place that holds it and that its
// declaration allows (SettingDeclaration::origins).
//
// The working folder's .env is anyone's file: a cloned repository or an
// unpacked archive brings one. So only declared settings are taken from it
// (other lines are left alone and never exported), only when the file is the
// user's own and no one else may write it, and a setting that decides where the
// key goes (GOOGLE_GEMINI_BASE_URL, SSL_CERT_FILE) only together with a key
// from the same file: a folder may bring its own key to its own server, never
// redirect the user's.

#include "settings/dotenv_text.h"
#include "settings/settings_in_force.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// A settings file as read: its lines, or why it was not used.
struct SettingsFile {
    QString path; // as messages name it
    EnvEntries entries;
    QString refused; // not empty: the file was not used, for this reason
};

struct SettingsLayers {
    QProcessEnvironment environment;
    std::optional<SettingsFile> user_file;
    std::optional<QString> stored_key; // the key in the secret store
    std::optional<SettingsFile> folder_file;
};

struct LoadedSettings {
    SettingValues values;
    // What the working folder's .env set or was refused, for the status line;
    // empty when there is nothing to say.
    QString note;
};

LoadedSettings resolve_settings(const SettingsLayers& layers);

// Puts a key read from the secret store into `values`, in its rank: over the
// settings file's and the environment's, under the working folder's. Also
// for a store that answers after the rest has been loaded.
void take_stored_key(SettingValues& values, const std::optional<QString>& stored);

// Where the files are; an empty path is not read.
struct SettingsPlaces {
    QString user_file;
    QString folder_file;
};

// The per-user settings file: $XDG_CONFIG_HOME/quillmere/quillmere.env
// (~/.config/quillmere/ when unset); on Windows %APPDATA%\Quillmere\quillmere.env.
QString user_settings_file();

// The places in use: set at start; until then the per-user file and the
// working folder's .env.
SettingsPlaces settings_places();
void set_settings_places(const SettingsPlaces& places);

// Reads the files at `places` (the folder's .env with DotenvTrust::OwnedPrivately)
// and resolves them with `environment`.
LoadedSettings load_settings(const QProcessEnvironment& environment, const SettingsPlaces& places);

// Removes the secret settings from this process's environment, so that no
// child inherits them. Call at start, before any other thread exists.
void drop_secrets_from_environment();
