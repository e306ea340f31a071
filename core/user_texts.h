#pragma once

// The texts the user reads, each defined once; the tests compare against the
// same constants.
//
// Four of them are Dutch (kCancelled, kSelectionTimedOut, kNoSelection and
// kApiKeyMissing): the program has always shown them so, and users (and the
// scripts that read the status line) know them by these exact words.

#include <QHash>
#include <QString>

namespace user_text {

inline const QString kMessageBoxTitle = QStringLiteral("Quillmere");
inline const QString kMainWindowTitle = QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition");
inline const QString kResultWindowTitle = QStringLiteral("Quillmere result");
inline const QString kSettingsWindowTitle = QStringLiteral("API Key Settings");

// "&" marks a mnemonic in Qt; "&&" shows the ampersand.
inline const QString kSimplifyButton = QStringLiteral("\U0001F50D Select && Simplify");
inline const QString kOpenLastExplanationButton = QStringLiteral("\U0001F4C4 Open Last Summary");
inline const QString kSettingsButton = QStringLiteral("\u2699\uFE0F Settings");
inline const QString kExitButton = QStringLiteral("\u274C Exit");
inline const QString kAlwaysOnTopOn = QStringLiteral("\U0001F4CC Always on top: ON");
inline const QString kAlwaysOnTopOff = QStringLiteral("\U0001F4CC Always on top: OFF");
inline const QString kGhostModeOn = QStringLiteral("Ghost-mode: ON");
inline const QString kGhostModeOff = QStringLiteral("Ghost-mode: OFF");

inline const QString kReady = QStringLiteral("Ready.");
inline const QString kSelectArea = QStringLiteral("Select area\u2026 (press Enter to confirm, Esc to cancel)");
inline QString screenshot_saved(const QString& png_name)
{
    return QStringLiteral("Screenshot saved \u2192 ") + png_name + QStringLiteral(". Sending to Gemini\u2026");
}
// `model`: the one that answered; without it the line reads as it always has.
inline QString explanation_saved(const QString& explanation_file, const QString& model = {})
{
    if (model.isEmpty())
        return QStringLiteral("Done \u2713  Saved: ") + explanation_file;
    return QStringLiteral("Done \u2713 %1 \u00b7 Saved: ").arg(model) + explanation_file;
}
inline QString error_status(const QString& message)
{
    return QStringLiteral("Error: ") + message;
}
// The overlay's header while the explanation is still arriving.
inline const QString kWriting = QStringLiteral("writing\u2026");
// The mark on an explanation that stopped before its end, and the status line
// then: nothing is saved for it.
inline QString cut_off_mark(const QString& reason)
{
    return QStringLiteral("\n\u2014 cut off: ") + reason;
}
inline QString cut_off_status(const QString& reason)
{
    return QStringLiteral("Cut off: ") + reason
        + QStringLiteral(" \u2014 the explanation is incomplete and was not saved.");
}
inline const QString kUnexpectedError = QStringLiteral("Unexpected error.");
inline const QString kNoExplanationYet = QStringLiteral("No summary available yet.");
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
inline QString waiting_for_key_store(const QString& store)
{
    return QStringLiteral("Waiting for %1 to hand over the key\u2026").arg(store);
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

// The line a failed attempt gains when the service does not know the model.
inline QString model_not_offered(const QString& model)
{
    return QStringLiteral("The model %1 is not offered to this API key (it may have been retired): choose another "
                          "in \"\u2699\uFE0F Settings\".")
        .arg(model);
}

// What the service's own reasons mean (summary/service_verdict.h).
// `detail`: the status and the service's message, for whoever looks closer.
inline QString key_refused(const QString& detail)
{
    return QStringLiteral("The Gemini service refused the API key: enter a valid key in \"\u2699\uFE0F Settings\".\n")
        + detail;
}
inline QString rate_limit_wait(qint64 seconds)
{
    return QStringLiteral("Rate limit: trying again in %1 s\u2026").arg(seconds);
}
inline QString asking_again(const QString& model)
{
    return QStringLiteral("Asking %1 again\u2026").arg(model);
}
// `models`: whose daily quota is gone; `reset`: when it comes back, in words.
inline QString daily_quota_used_up(const QString& models, const QString& reset)
{
    return QStringLiteral("The daily quota of %1 is used up: it resets at midnight Pacific time%2.").arg(models, reset);
}
inline const QString kWaitInterrupted = QStringLiteral("The request was stopped.");
// The service's reason for an answer without text, or one that stopped early,
// in words that follow "the service stopped its answer"; the code itself in
// brackets for whoever reports it.
inline QString service_reason_words(const QString& code)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("SAFETY"), QStringLiteral("because its safety filter judged the content harmful")},
        {QStringLiteral("IMAGE_SAFETY"), QStringLiteral("because its safety filter judged the picture harmful")},
        {QStringLiteral("PROHIBITED_CONTENT"), QStringLiteral("because the content is of a kind it does not handle")},
        {QStringLiteral("BLOCKLIST"), QStringLiteral("because the content holds terms on its block list")},
        {QStringLiteral("SPII"), QStringLiteral("because the content holds sensitive personal information")},
        {QStringLiteral("RECITATION"), QStringLiteral("because it would have repeated a published text word for word")},
        {QStringLiteral("LANGUAGE"), QStringLiteral("because the text is in a language it does not support")},
        {QStringLiteral("MAX_TOKENS"), QStringLiteral("because it reached its length limit")},
    };
    const QString why = words.value(code, QStringLiteral("without naming a reason it explains"));
    return code.isEmpty() ? why : why + QStringLiteral(" (") + code + QLatin1Char(')');
}
// `why`: service_reason_words().
inline QString picture_refused_words(const QString& why)
{
    return QStringLiteral("the service refused to read this picture ") + why;
}
inline QString answer_stopped_words(const QString& why)
{
    return QStringLiteral("the service stopped its answer ") + why;
}
inline QString picture_refused(const QString& why)
{
    return QStringLiteral("(No explanation: %1.)").arg(picture_refused_words(why));
}
inline QString answer_withheld(const QString& why)
{
    return QStringLiteral("(No explanation: %1.)").arg(answer_stopped_words(why));
}
// Under the text of an answer that stopped early.
inline QString answer_cut(const QString& why)
{
    return QStringLiteral("[Cut off: %1.]").arg(answer_stopped_words(why));
}
inline const QString kNoResponseText = QStringLiteral("(No response text.)");

// A grab that came back empty (capture/blank_grab.h).
inline const QString kEmptyGrab = QStringLiteral(
    "The screen could not be captured: the picture is empty (all black), so nothing was saved or sent. On a "
    "Wayland desktop the program needs WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland to be set, to take the "
    "picture through the desktop's screenshot portal.");

// What assistive technology reads out; the hint the selection screen shows.
inline const QString kMainWindowName = QStringLiteral("Quillmere");
inline const QString kExplanationName = QStringLiteral("Explanation");
inline const QString kApiKeyFieldName = QStringLiteral("Gemini API key");
inline const QString kModelFieldName = QStringLiteral("Gemini model");
inline const QString kFallbackModelFieldName = QStringLiteral("Gemini fall-back model");
inline const QString kThinkingFieldName = QStringLiteral("How much the model thinks before it answers");
inline const QString kSelectionHint = QStringLiteral("Drag a rectangle \u00b7 Enter to confirm \u00b7 Esc to cancel");
inline QString cannot_open(const QString& path)
{
    return QStringLiteral("The desktop has no program set up to open %1. Open it from its folder with a text "
                          "editor.")
        .arg(path);
}

inline const QString kCancelled = QStringLiteral("Geannuleerd (Esc).");
inline const QString kSelectionTimedOut = QStringLiteral("Timeout bij selecteren.");
inline const QString kNoSelection = QStringLiteral("Geen selectie afgerond.");
inline const QString kApiKeyMissing = QStringLiteral("GEMINI_API_KEY ontbreekt in .env");

// Global shortcuts, the tray icon and start at login.
inline const QString kShortcutFieldName = QStringLiteral("Global shortcut for Select & Simplify");
inline const QString kGhostShortcutFieldName = QStringLiteral("Global shortcut for Ghost-mode");
inline const QString kStartAtLogin = QStringLiteral("Start at login (hidden in the tray)");
inline const QString kShortcutPending = QStringLiteral("Waiting for the desktop to grant the shortcut\u2026");
inline const QString kNoShortcut = QStringLiteral("No global shortcut: start from the button or the tray.");
inline QString shortcut_in_force(const QString& keys)
{
    return QStringLiteral("Works in every program: %1").arg(keys);
}
// The status line at start-up or after a change, when a shortcut could not be had.
inline QString shortcut_unavailable(const QString& problem)
{
    return QStringLiteral("Global shortcut not available: ") + problem;
}
// Tooltip and accessible description of the "Select & Simplify" button and the tray icon.
inline QString simplify_hint(const QString& keys)
{
    return keys.isEmpty() ? QStringLiteral("Select a part of the screen and explain its text")
                          : QStringLiteral("Select a part of the screen and explain its text (%1, in any program)")
                                .arg(keys);
}
inline const QString kTrayTitle = QStringLiteral("Quillmere");
inline const QString kTraySelect = QStringLiteral("Select && Simplify");
inline const QString kTraySettings = QStringLiteral("Settings");
inline const QString kTrayShowWindow = QStringLiteral("Show window");
inline const QString kTrayExit = QStringLiteral("Exit");
inline const QString kHiddenInTray =
    QStringLiteral("Quillmere keeps running in the tray. Choose \"Exit\" there or in the window to end it.");
inline const QString kNoTray =
    QStringLiteral("This desktop shows no tray icon: closing the window ends Quillmere.");

} // namespace user_text
