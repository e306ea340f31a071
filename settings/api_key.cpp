#include "settings/api_key.h"

#include "settings/model_names.h"

#include <QByteArray>
#include <QtGlobal>

#include <mutex>

namespace {
std::mutex& key_lock()
{
    static std::mutex lock;
    return lock;
}
constexpr const char* kKeyVariable = "GEMINI_API_KEY";

QString model_in_force(const char* variable, const QString& fallback)
{
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : fallback;
}

void put_model(const char* variable, const QString& value, const QString& default_value)
{
    if (value == default_value)
        qunsetenv(variable);
    else
        qputenv(variable, value.toUtf8());
}
} // namespace

std::optional<std::string> read_api_key()
{
    std::lock_guard guard(key_lock());
    if (!qEnvironmentVariableIsSet(kKeyVariable))
        return std::nullopt;
    return qgetenv(kKeyVariable).toStdString();
}

void write_api_key(const std::string& key)
{
    std::lock_guard guard(key_lock());
    qputenv(kKeyVariable, QByteArray::fromStdString(key));
}

ModelChoice read_model_choice()
{
    std::lock_guard guard(key_lock());
    return {model_in_force(kModelVariable, kDefaultModel),
            model_in_force(kFallbackModelVariable, kDefaultFallbackModel)};
}

void write_settings(const std::string& key, const ModelChoice& models)
{
    std::lock_guard guard(key_lock());
    qputenv(kKeyVariable, QByteArray::fromStdString(key));
    put_model(kModelVariable, models.first, kDefaultModel);
    put_model(kFallbackModelVariable, models.fallback, kDefaultFallbackModel);
}
