#pragma once

// The texts the result overlay shows or has read out; the main window names
// its explanation the same way.

#include <QString>

namespace user_text {

inline const QString kResultWindowTitle = QStringLiteral("Quillmere result");
inline const QString kGhostModeOn = QStringLiteral("Ghost-mode: ON");
inline const QString kGhostModeOff = QStringLiteral("Ghost-mode: OFF");
// The overlay's header while the explanation is still arriving.
inline const QString kWriting = QStringLiteral("writing\u2026");
// What assistive technology reads out for the explanation.
inline const QString kExplanationName = QStringLiteral("Explanation");

} // namespace user_text
