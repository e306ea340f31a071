#pragma once

// The texts of the settings window, the settings files and the key stores.

#include <QString>

namespace user_text {

inline const QString kSettingsWindowTitle = QStringLiteral("API Key Settings");
inline const QString kApiKeySaved = QStringLiteral("API key saved.");
// At start-up, when .env is there but could not be read.
inline QString dotenv_unreadable(const QString& path, const QString& reason)
{
    return QStringLiteral("Could not read %1: %2. The settings in it were not loaded.").arg(path, reason);
}
inline const QString kSettingsSaved = QStringLiteral("Settings saved.");
// Where captures go, in the settings window.
inline const QString kSaveInLabel = QStringLiteral("Save in:");
inline const QString kSaveInName = QStringLiteral("Folder for screenshots and summaries");
inline const QString kSaveInPlaceholder =
    QStringLiteral("Empty: the folder Quillmere starts in; from the menu, Pictures/Quillmere");
inline const QString kBrowseButton = QStringLiteral("Browse\u2026");
// At start-up: what the working folder's .env set, once in the status line.
inline QString folder_settings_taken(const QString& path, const QString& names)
{
    return QStringLiteral("Settings from %1: %2.").arg(path, names);
}
inline QString folder_settings_ignored(const QString& path, const QString& names)
{
    return QStringLiteral("Not used from %1: %2 (a folder's .env may choose the server only together with its own "
                          "API key).")
        .arg(path, names);
}

// Where the settings window says the key is kept.
inline QString key_kept_in_store(const QString& store)
{
    return QStringLiteral("The key is kept in %1.").arg(store);
}
inline QString key_kept_in_file(const QString& path)
{
    return QStringLiteral("The key is kept in %1, readable by you only.").arg(path);
}
inline QString key_will_be_kept_in_file(const QString& path)
{
    return QStringLiteral("No secret store answers: Save keeps the key in %1, readable by you only.").arg(path);
}
inline QString key_will_be_kept_in_store(const QString& store)
{
    return QStringLiteral("Save keeps the key in %1.").arg(store);
}
// The stores Settings names.
inline const QString kSystemKeyring = QStringLiteral("the system's keyring");
inline const QString kCredentialManager = QStringLiteral("the Windows Credential Manager");
// Until the store has answered at start: the key field waits, and so does a request.
inline QString key_store_reading(const QString& store)
{
    return QStringLiteral("Reading the key from %1\u2026").arg(store);
}
// A save that meant the store, when the store did not take the key.
inline QString key_saved_in_file_instead(const QString& store, const QString& path)
{
    return QStringLiteral("Saved. %1 did not take the key, so it is kept in %2, readable by you only.")
        .arg(store.left(1).toUpper() + store.mid(1), path);
}
inline const QString kKeyFromEnvironment =
    QStringLiteral("The key comes from the environment Quillmere was started with; Save keeps it in your settings.");

// The settings window's model list.
inline const QString kListModelsButton = QStringLiteral("List models");
inline const QString kListingModels = QStringLiteral("Asking which models this key may use\u2026");
inline const QString kListNeedsKey = QStringLiteral("Enter the API key to list its models.");
inline const QString kNoModelsListed = QStringLiteral("The service listed no model that this key may use.");
inline QString models_listed(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 model may be used with this key.")
                      : QStringLiteral("%1 models may be used with this key.").arg(count);
}
// A moving alias in the model list.
inline QString follows_newest_release(const QString& model)
{
    return model + QStringLiteral(" \u2014 follows the newest release");
}
inline QString model_not_listed(const QString& model)
{
    return QStringLiteral("%1 is not among them.").arg(model);
}
inline QString models_not_listed(const QString& error)
{
    return QStringLiteral("The models could not be listed: ") + error;
}
// What assistive technology reads out for the fields.
inline const QString kApiKeyFieldName = QStringLiteral("Gemini API key");
inline const QString kModelFieldName = QStringLiteral("Gemini model");
inline const QString kFallbackModelFieldName = QStringLiteral("Gemini fall-back model");
inline const QString kThinkingFieldName = QStringLiteral("How much the model thinks before it answers");

// Global shortcuts and start at login.
inline const QString kShortcutFieldName = QStringLiteral("Global shortcut for Select & Simplify");
inline const QString kGhostShortcutFieldName = QStringLiteral("Global shortcut for Ghost-mode");
inline const QString kStartAtLogin = QStringLiteral("Start at login (hidden in the tray)");
inline const QString kShortcutPending = QStringLiteral("Waiting for the desktop to grant the shortcut\u2026");
inline const QString kNoShortcut = QStringLiteral("No global shortcut: start from the button or the tray.");
inline QString shortcut_in_force(const QString& keys)
{
    return QStringLiteral("Works in every program: %1").arg(keys);
}

} // namespace user_text
