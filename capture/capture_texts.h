#pragma once

// The texts of the selection screen and of the grab.
//
// Three of them are Dutch (kCancelled, kSelectionTimedOut and kNoSelection):
// the program has always shown them so, and users (and the scripts that read
// the status line) know them by these exact words.

#include <QString>

namespace user_text {

// A grab that came back empty (capture/blank_grab.h).
inline const QString kEmptyGrab = QStringLiteral(
    "The screen could not be captured: the picture is empty (all black), so nothing was saved or sent. On a "
    "Wayland desktop the program needs WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland to be set, to take the "
    "picture through the desktop's screenshot portal.");
// The hint the selection screen shows.
inline const QString kSelectionHint = QStringLiteral("Drag a rectangle \u00b7 Enter to confirm \u00b7 Esc to cancel");

// How a selection ends without a rectangle.
inline const QString kCancelled = QStringLiteral("Geannuleerd (Esc).");
inline const QString kSelectionTimedOut = QStringLiteral("Timeout bij selecteren.");
inline const QString kNoSelection = QStringLiteral("Geen selectie afgerond.");

} // namespace user_text
