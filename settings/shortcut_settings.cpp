#include "settings/shortcut_settings.h"

#include "settings/env_file.h"

#include <QtGlobal>

ShortcutSetting parse_shortcut_setting(const std::optional<QString>& value, const QKeySequence& default_keys)
{
    if (!value)
        return {default_keys, {}};
    const QString text = value->trimmed();
    if (text.isEmpty())
        return {};
    QString asked = text;
    asked.remove(QLatin1Char(' '));
    const QKeySequence keys = QKeySequence::fromString(asked, QKeySequence::PortableText);
    // Qt reads an unknown name as an unknown key instead of failing.
    if (keys.isEmpty() || keys.toString(QKeySequence::PortableText).compare(asked, Qt::CaseInsensitive) != 0
        || keys[0].key() == Qt::Key_unknown)
        return {{}, QStringLiteral("\"%1\" names no keys; write it as, e.g., Ctrl+Alt+Q.").arg(text)};
    return {keys, {}};
}

std::optional<std::string> shortcut_setting_value(const QKeySequence& keys, const QKeySequence& default_keys)
{
    if (keys == default_keys)
        return std::nullopt;
    return keys.toString(QKeySequence::PortableText).toStdString();
}

ShortcutSetting read_shortcut_setting(const char* variable, const QKeySequence& default_keys)
{
    if (!qEnvironmentVariableIsSet(variable))
        return parse_shortcut_setting(std::nullopt, default_keys);
    return parse_shortcut_setting(qEnvironmentVariable(variable), default_keys);
}

void save_shortcut_setting(const std::string& path, const char* variable, const QKeySequence& keys,
                           const QKeySequence& default_keys)
{
    save_dotenv(path, {{variable, shortcut_setting_value(keys, default_keys)}});
}
