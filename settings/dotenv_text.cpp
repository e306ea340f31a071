#include "settings/dotenv_text.h"

#include "core/error.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF"; // left by some editors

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

std::size_t skip_blanks(std::string_view s, std::size_t i)
{
    while (i < s.size() && is_blank(s[i]))
        ++i;
    return i;
}

bool is_name_start(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool is_name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// What may follow a closing quote: nothing or blanks (npos), or blanks and a
// comment (the index of its '#'). Anything else makes the line unreadable.
std::optional<std::size_t> comment_after_quote(std::string_view rest)
{
    const std::size_t i = skip_blanks(rest, 0);
    if (i == rest.size())
        return npos;
    if (rest[i] == '#')
        return i;
    return std::nullopt;
}

struct ParsedValue {
    std::string value;
    std::size_t comment = npos; // index of the '#' of a comment after the value
};

// `raw` is everything after the '='.
std::optional<ParsedValue> parse_value(std::string_view raw)
{
    const std::size_t start = skip_blanks(raw, 0);
    const std::string_view s = trim_blanks(raw);
    if (s.empty())
        return ParsedValue{};

    auto after_quote = [&](std::size_t close) -> std::optional<std::size_t> {
        const auto comment = comment_after_quote(s.substr(close + 1));
        if (!comment)
            return std::nullopt;
        return *comment == npos ? npos : start + close + 1 + *comment;
    };

    if (s.front() == '\'') {
        const auto close = s.find('\'', 1);
        if (close == npos)
            return std::nullopt;
        const auto comment = after_quote(close);
        if (!comment)
            return std::nullopt;
        return ParsedValue{std::string(s.substr(1, close - 1)), *comment};
    }

    if (s.front() == '"') {
        std::string value;
        for (std::size_t i = 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '"') {
                const auto comment = after_quote(i);
                if (!comment)
                    return std::nullopt;
                return ParsedValue{std::move(value), *comment};
            }
            if (c == '\\' && i + 1 < s.size()) {
                const char next = s[++i];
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
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '#' && is_blank(s[i - 1]))
            return ParsedValue{std::string(trim_blanks(s.substr(0, i))), start + i};
    }
    return ParsedValue{std::string(s), npos};
}

// The part of a line up to its value: `[blanks][export blanks]NAME[blanks]=`.
struct Definition {
    std::string_view name;
    std::size_t value_start = 0; // just after the '='
};

// `line` without its line end.
std::optional<Definition> split_definition(std::string_view line)
{
    std::size_t i = skip_blanks(line, 0);
    constexpr std::string_view kExport = "export";
    if (line.substr(i, kExport.size()) == kExport && i + kExport.size() < line.size()
        && is_blank(line[i + kExport.size()]))
        i = skip_blanks(line, i + kExport.size());
    if (i == line.size() || !is_name_start(line[i]))
        return std::nullopt;
    std::size_t end = i + 1;
    while (end < line.size() && is_name_char(line[end]))
        ++end;
    const std::size_t equals = skip_blanks(line, end);
    if (equals == line.size() || line[equals] != '=')
        return std::nullopt;
    return Definition{line.substr(i, end - i), equals + 1};
}

std::optional<std::pair<std::string, std::string>> parse_line(std::string_view line)
{
    const auto definition = split_definition(line);
    if (!definition)
        return std::nullopt;
    auto value = parse_value(line.substr(definition->value_start));
    if (!value)
        return std::nullopt;
    return std::pair{std::string(definition->name), std::move(value->value)};
}

// A line of the file without its line end, and that line end ("", "\r",
// "\n" or "\r\n"). A lone CR counts as line end only at the very end, where
// parse_dotenv drops it too.
struct Line {
    std::string content;
    std::string end;
};

std::vector<Line> split_lines(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view content = text.substr(0, nl);
        text = nl == npos ? std::string_view() : text.substr(nl + 1);
        std::string end = nl == npos ? "" : "\n";
        if (!content.empty() && content.back() == '\r') {
            content.remove_suffix(1);
            end.insert(0, 1, '\r');
        }
        lines.push_back({std::string(content), std::move(end)});
    }
    return lines;
}

void check_change(std::string_view name, const std::optional<std::string>& value)
{
    if (name.empty() || !is_name_start(name.front()) || !std::all_of(name.begin(), name.end(), is_name_char))
        throw QuillmereError(QStringLiteral("\u201c%1\u201d is not a variable name .env can hold.")
                                 .arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    if (value && value->find_first_of(std::string_view("\r\n\0", 3)) != npos)
        throw QuillmereError(QStringLiteral("%1 must be a single line of text (no line break or NUL character).")
                                 .arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
}

// Whether parse_dotenv reads `value` back unchanged when it stands bare
// after the '=', with `commented` telling whether a comment follows.
bool reads_back_bare(std::string_view value, bool commented)
{
    if (value.empty())
        return !commented; // `NAME= # note` would read as "# note"
    if (is_blank(value.front()) || is_blank(value.back()) || value.front() == '\'' || value.front() == '"')
        return false;
    for (std::size_t i = 1; i < value.size(); ++i)
        if (value[i] == '#' && is_blank(value[i - 1]))
            return false;
    return true;
}

std::string written_value(std::string_view value, bool commented)
{
    if (reads_back_bare(value, commented))
        return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// `line`, a definition, with its value replaced by `value`. What comes before
// the value and a comment after it stay.
std::string rewritten(std::string_view line, const Definition& definition, std::string_view value)
{
    const std::string_view raw = line.substr(definition.value_start);
    const std::size_t value_at = skip_blanks(raw, 0);
    std::string tail;
    if (const auto old = parse_value(raw); old && old->comment != npos) {
        std::size_t gap = old->comment;
        while (gap > value_at && is_blank(raw[gap - 1]))
            --gap;
        tail = gap == old->comment ? " " : std::string(raw.substr(gap, old->comment - gap));
        tail += raw.substr(old->comment);
    }
    return std::string(line.substr(0, definition.value_start + value_at)) + written_value(value, !tail.empty()) + tail;
}

bool defines(const Line& line, std::string_view name)
{
    const auto definition = split_definition(line.content);
    return definition && definition->name == name;
}

} // namespace

EnvEntries parse_dotenv(std::string_view text)
{
    EnvEntries entries;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    for (const Line& line : split_lines(text))
        if (auto entry = parse_line(line.content))
            entries.push_back(std::move(*entry));
    return entries;
}

std::string_view platform_line_end()
{
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

std::string dotenv_line(std::string_view name, std::string_view value, std::string_view line_end)
{
    check_change(name, std::string(value));
    return std::string(name) + "=" + written_value(value, false) + std::string(line_end);
}

std::string edit_dotenv(std::string_view text, const DotenvChanges& changes, std::string_view new_file_line_end)
{
    for (const auto& [name, value] : changes)
        check_change(name, value);

    std::string_view mark;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        mark = kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<Line> lines = split_lines(text);

    std::string line_end(new_file_line_end);
    for (const Line& line : lines) {
        if (!line.end.empty() && line.end.back() == '\n') {
            line_end = line.end;
            break;
        }
    }

    for (const auto& [name, value] : changes) {
        // The last definition is the one in force: that one is rewritten.
        std::optional<std::size_t> kept;
        if (value) {
            for (std::size_t i = lines.size(); i-- > 0;) {
                if (const auto definition = split_definition(lines[i].content);
                    definition && definition->name == name) {
                    lines[i].content = rewritten(lines[i].content, *definition, *value);
                    kept = i;
                    break;
                }
            }
        }
        std::vector<Line> left;
        left.reserve(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i == kept || !defines(lines[i], name))
                left.push_back(std::move(lines[i]));
        lines = std::move(left);

        if (value && !kept) {
            // A new last line, after ending the one before it.
            if (!lines.empty() && (lines.back().end.empty() || lines.back().end.back() != '\n'))
                lines.back().end += lines.back().end.empty() ? line_end : std::string("\n");
            lines.push_back({std::string(name) + "=" + written_value(*value, false), line_end});
        }
    }

    // A byte-order mark further down counts as one only at the very start: a
    // line that starts with one must not move up there and become readable.
    if (mark.empty() && !lines.empty() && lines.front().content.starts_with(kByteOrderMark))
        lines.insert(lines.begin(), Line{{}, line_end});

    std::string out(mark);
    for (const Line& line : lines)
        out += line.content + line.end;
    return out;
}
