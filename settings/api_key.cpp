#include "settings/api_key.h"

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
