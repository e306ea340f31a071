/*
 * Keeps one process-wide set of setting values behind a mutex. Readers take a whole copy, and
 * writers replace the set or edit it in place under the same lock.
 */
#include "settings/settings_in_force.h"

#include <mutex>

namespace {

std::mutex& settings_lock()
{
    static std::mutex lock;
    return lock;
}

SettingValues& values_in_force()
{
    static SettingValues values;
    return values;
}

} // namespace

std::optional<QString> SettingValues::value(Setting setting) const
{
    const Entry& entry = entries_[setting.index()];
    if (entry.source == SettingSource::Unset)
        return std::nullopt;
    return entry.value;
}

QString SettingValues::value_or_default(Setting setting) const
{
    // The default stands in only for an unset value: a shortcut set to "" stays empty.
    return value(setting).value_or(setting.declaration().default_value.toString());
}

SettingSource SettingValues::source(Setting setting) const
{
    return entries_[setting.index()].source;
}

void SettingValues::set(Setting setting, const QString& value, SettingSource source)
{
    entries_[setting.index()] = {value, source};
}

void SettingValues::unset(Setting setting)
{
    entries_[setting.index()] = {};
}

SettingValues settings_in_force()
{
    std::lock_guard guard(settings_lock());
    return values_in_force();
}

void set_settings_in_force(const SettingValues& values)
{
    std::lock_guard guard(settings_lock());
    values_in_force() = values;
}

void change_settings_in_force(const std::function<void(SettingValues&)>& change)
{
    std::lock_guard guard(settings_lock());
    // The callback runs with the lock held and the mutex is not recursive, so it must not call
    // settings_in_force() or either setter.
    change(values_in_force());
}
