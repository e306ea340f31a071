#pragma once

// The texts of core's own widgets. Each floor keeps the texts it shows beside
// it (capture/capture_texts.h, settings/settings_texts.h, ...), all in
// namespace user_text, each defined once; the tests compare against the same
// constants.

#include <QString>

namespace user_text {

inline const QString kMessageBoxTitle = QStringLiteral("Quillmere");
// A failure of no known kind, on whichever floor it was caught.
inline const QString kUnexpectedError = QStringLiteral("Unexpected error.");

} // namespace user_text
