#pragma once

#include <QString>

#include <optional>
#include <string>

// GEMINI_API_KEY, GEMINI_MODEL and GEMINI_FALLBACK_MODEL in the process
// environment, read and written under one process-wide lock (a summary job
// may read them while the settings window writes them).
std::optional<std::string> read_api_key(); // no value when unset
void write_api_key(const std::string& key);

// The models in force: each variable's value as it stands (even blank, which
// the request then refuses), or its default when unset.
struct ModelChoice {
    QString first;
    QString fallback;
};
ModelChoice read_model_choice();

// The key and both models at once, so that a job never sees half a save. A
// model equal to its default unsets its variable, as its line leaves .env.
void write_settings(const std::string& key, const ModelChoice& models);
