/*
 * Reads and writes the Gemini key and model names through the shared settings in force, with each
 * write making its edits inside a single callback.
 */
#include "settings/api_key.h"

std::optional<std::string> read_api_key()
{
    if (const std::optional<QString> key = settings_in_force().value("GEMINI_API_KEY"))
        return key->toStdString();
    return std::nullopt;
}

void write_api_key(const std::string& key, SettingSource source)
{
    change_settings_in_force(
        [&](SettingValues& values) { values.set("GEMINI_API_KEY", QString::fromStdString(key), source); });
}

ModelChoice read_model_choice()
{
    // One copy serves both lookups, so the two models belong together even if another thread saves
    // in between.
    const SettingValues values = settings_in_force();
    return {values.value_or_default("GEMINI_MODEL"), values.value_or_default("GEMINI_FALLBACK_MODEL")};
}

void write_settings(const std::string& key, const ModelChoice& models, SettingSource source)
{
    change_settings_in_force([&](SettingValues& values) {
        values.set("GEMINI_API_KEY", QString::fromStdString(key), source);
        values.set("GEMINI_MODEL", models.first, source);
        values.set("GEMINI_FALLBACK_MODEL", models.fallback, source);
    });
}
