#pragma once

// The settings that choose the Gemini models a summary asks, first and
// fall-back. What a usable name is belongs to the service's side
// (summary/model_names.h).

#include "settings/setting_table.h"

#include <QString>

inline constexpr const char* kModelVariable = "GEMINI_MODEL";
inline constexpr const char* kFallbackModelVariable = "GEMINI_FALLBACK_MODEL";
// The defaults are declared with the other settings (setting_table.h).
inline const QString kDefaultModel = Setting(kModelVariable).declaration().default_value.toString();
inline const QString kDefaultFallbackModel = Setting(kFallbackModelVariable).declaration().default_value.toString();
