#pragma once

// The texts of the main window, its status line and the tray icon.

#include <QString>

namespace user_text {

inline const QString kMainWindowTitle = QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition");

// "&" marks a mnemonic in Qt; "&&" shows the ampersand.
inline const QString kSimplifyButton = QStringLiteral("\U0001F50D Select && Simplify");
inline const QString kOpenLastExplanationButton = QStringLiteral("\U0001F4C4 Open Last Summary");
inline const QString kSettingsButton = QStringLiteral("\u2699\uFE0F Settings");
inline const QString kExitButton = QStringLiteral("\u274C Exit");
inline const QString kAlwaysOnTopOn = QStringLiteral("\U0001F4CC Always on top: ON");
inline const QString kAlwaysOnTopOff = QStringLiteral("\U0001F4CC Always on top: OFF");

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
inline const QString kNoExplanationYet = QStringLiteral("No summary available yet.");
// Until the key store has answered at start, a request waits for it.
inline QString waiting_for_key_store(const QString& store)
{
    return QStringLiteral("Waiting for %1 to hand over the key\u2026").arg(store);
}
// The part of the program that reaches the network could not be loaded.
inline QString incomplete_install(const QString& detail)
{
    return QStringLiteral("Quillmere is incomplete (%1); reinstall it to reach the Gemini API.").arg(detail);
}

// What assistive technology reads out for the main window.
inline const QString kMainWindowName = QStringLiteral("Quillmere");
// "Open Last Summary" without a program for text files.
inline QString cannot_open(const QString& path)
{
    return QStringLiteral("The desktop has no program set up to open %1. Open it from its folder with a text "
                          "editor.")
        .arg(path);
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
// The tray icon.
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
