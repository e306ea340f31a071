#include "settings/env_file.h"

#include "core/error.h"
#include "settings/private_file.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cctype>
#include <optional>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_name_start(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool is_name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// What may follow a closing quote: nothing, blanks, or a comment.
bool only_comment_left(std::string_view rest)
{
    rest = trim_blanks(rest);
    return rest.empty() || rest.front() == '#';
}

std::optional<std::string> parse_value(std::string_view raw)
{
    raw = trim_blanks(raw);
    if (raw.empty())
        return std::string();

    if (raw.front() == '\'') {
        const auto close = raw.find('\'', 1);
        if (close == std::string_view::npos || !only_comment_left(raw.substr(close + 1)))
            return std::nullopt;
        return std::string(raw.substr(1, close - 1));
    }

    if (raw.front() == '"') {
        std::string value;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '"')
                return only_comment_left(raw.substr(i + 1)) ? std::optional(value) : std::nullopt;
            if (c == '\\' && i + 1 < raw.size()) {
                const char next = raw[++i];
                switch (next) {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case '"': value += '"'; break;
                case '\\': value += '\\'; break;
                default:
                    value += '\\';
                    value += next;
                    break;
                }
                continue;
            }
            value += c;
        }
        return std::nullopt; // no closing quote
    }

    // Unquoted: a # after a blank starts a comment.
    for (std::size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == '#' && is_blank(raw[i - 1])) {
            raw = trim_blanks(raw.substr(0, i));
            break;
        }
    }
    return std::string(raw);
}

std::optional<std::pair<std::string, std::string>> parse_line(std::string_view line)
{
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    constexpr std::string_view kExport = "export";
    if (line.substr(0, kExport.size()) == kExport && line.size() > kExport.size() && is_blank(line[kExport.size()]))
        line = trim_blanks(line.substr(kExport.size()));

    if (line.empty() || !is_name_start(line.front()))
        return std::nullopt;
    std::size_t end = 1;
    while (end < line.size() && is_name_char(line[end]))
        ++end;
    const std::string name(line.substr(0, end));
    std::string_view rest = trim_blanks(line.substr(end));
    if (rest.empty() || rest.front() != '=')
        return std::nullopt;

    auto value = parse_value(rest.substr(1));
    if (!value)
        return std::nullopt;
    return std::pair{name, *value};
}

} // namespace

EnvEntries parse_dotenv(std::string_view text)
{
    EnvEntries entries;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") // a BOM left by some editors
        text.remove_prefix(3);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto entry = parse_line(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

void load_dotenv(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    for (const auto& [name, value] : parse_dotenv(std::string_view(bytes.constData(), bytes.size())))
        qputenv(name.c_str(), QByteArray::fromStdString(value));
}

std::string dotenv_key_line(std::string_view key)
{
#ifdef Q_OS_WIN
    constexpr std::string_view kLineEnd = "\r\n";
#else
    constexpr std::string_view kLineEnd = "\n";
#endif
    return "GEMINI_API_KEY=" + std::string(key) + std::string(kLineEnd);
}

void save_dotenv_key(const std::string& path, std::string_view key)
{
    if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw QuillmereError("The API key must be a single line of text.");
    write_private_file(QString::fromStdString(path), QByteArray::fromStdString(dotenv_key_line(key)));
}

void save_dotenv(const std::string& path, const DotenvChanges& changes)
{
    // For now only the key is written, as the whole file.
    for (const auto& [name, value] : changes)
        if (name == "GEMINI_API_KEY" && value)
            save_dotenv_key(path, *value);
}
