#pragma once

#include "settings/settings_in_force.h"

#include <QString>

#include <optional>
#include <string>

// GEMINI_API_KEY, GEMINI_MODEL and GEMINI_FALLBACK_MODEL among the settings in
// force (settings_in_force.h), read and written under its lock (a summary job
// may read them while the settings window writes them).
std::optional<std::string> read_api_key(); // no value when unset
void write_api_key(const std::string& key, SettingSource source = SettingSource::Environment);

// The models in force: each setting's value as it stands (even blank, which
// the request then refuses), or its default when unset.
struct ModelChoice {
    QString first;
    QString fallback;
};
ModelChoice read_model_choice();

// The key and both models at once, so that a job never sees half a save;
// `source` is where they were saved.
void write_settings(const std::string& key, const ModelChoice& models, SettingSource source);
