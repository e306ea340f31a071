#pragma once

// The texts the user reads, each defined once; the tests compare against the
// same constants.
//
// Four of them are Dutch (kCancelled, kSelectionTimedOut, kNoSelection and
// kApiKeyMissing): the program has always shown them so, and users (and the
// scripts that read the status line) know them by these exact words.

#include <QString>

namespace user_text {

inline const QString kMessageBoxTitle = QStringLiteral("Quillmere");
inline const QString kMainWindowTitle = QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition");
inline const QString kResultWindowTitle = QStringLiteral("Quillmere result");
inline const QString kSettingsWindowTitle = QStringLiteral("API Key Settings");

// "&" marks a mnemonic in Qt; "&&" shows the ampersand.
inline const QString kSimplifyButton = QStringLiteral("\U0001F50D Select && Simplify");
inline const QString kOpenLastSummaryButton = QStringLiteral("\U0001F4C4 Open Last Summary");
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
inline QString summary_saved(const QString& summary_file)
{
    return QStringLiteral("Done \u2713  Saved: ") + summary_file;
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
    return QStringLiteral("Cut off: ") + reason + QStringLiteral(" \u2014 the explanation is incomplete and was not saved.");
}
inline const QString kUnexpectedError = QStringLiteral("Unexpected error.");
inline const QString kNoSummaryYet = QStringLiteral("No summary available yet.");
inline const QString kApiKeySaved = QStringLiteral("API key saved.");
// At start-up, when .env is there but could not be read.
inline QString dotenv_unreadable(const QString& path, const QString& reason)
{
    return QStringLiteral("Could not read %1: %2. The settings in it were not loaded.").arg(path, reason);
}
inline const QString kSettingsSaved = QStringLiteral("API key and models saved.");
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

} // namespace user_text
