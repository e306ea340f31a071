/*
 * Decides whether a text may stand as a model name in a request path, and how the moving aliases
 * rank. model_name_problem holds all the rules and returns the reason as text; checked_model_name
 * runs it, then throws that reason or returns the bare name. The helpers work on views into the
 * caller's text, so nothing is copied until a message or a result is built.
 */
#include "summary/model_names.h"

#include "core/error.h"

#include <QList>

#include <iterator>
#include <string_view>

namespace {

bool is_name_char(QChar c)
{
    // ASCII only: QChar::isLetterOrNumber would let other scripts through.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-'
        || u == '_' || u == '/';
}

QStringView without_prefix(QStringView name)
{
    // One prefix is dropped, not several: "models/models/x" becomes "models/x".
    const QStringView prefix = u"models/";
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

// A character as the message names it; one that does not print is given by its code.
QString describe(QChar c)
{
    if (c == QLatin1Char(' '))
        return QStringLiteral("a blank");
    if (c.isPrint() && !c.isSpace())
        return QStringLiteral("'%1'").arg(c);
    // A line feed becomes "U+000A": its hexadecimal code filled up to four digits.
    return QStringLiteral("U+") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString invalid(const char* variable, QStringView value, const QString& why)
{
    // A short quote: the message must fit a box line.
    constexpr qsizetype kQuoted = 60;
    QString quoted = value.left(kQuoted).toString();
    for (QChar& c : quoted) {
        if (!c.isPrint())
            c = QChar::ReplacementCharacter; // a line break would split the message
    }
    if (value.size() > kQuoted)
        quoted += QChar(0x2026);
    // The four texts go in by one call, which replaces all the places in a single pass. Chained
    // calls would read a "%3" inside the quoted value as a place to fill.
    return QStringLiteral("%1 is not a usable model name: \"%2\" (%3).\nA model name, such as %4, holds only "
                          "letters, digits, '.', '-', '_' and '/'.")
        .arg(QLatin1String(variable), quoted, why, kDefaultModel);
}

} // namespace

QString model_name_problem(const char* variable, QStringView value)
{
    const QStringView trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("%1 is empty: enter a model name such as %2.")
            .arg(QLatin1String(variable), kDefaultModel);
    // Measured before the prefix is dropped, so "models/" uses up seven of the allowed characters.
    if (trimmed.size() > kMaxModelNameLength)
        return invalid(variable, trimmed, QStringLiteral("longer than %1 characters").arg(kMaxModelNameLength));
    for (const QChar c : trimmed) {
        if (!is_name_char(c))
            return invalid(variable, trimmed, QStringLiteral("it holds %1").arg(describe(c)));
    }
    const QStringView name = without_prefix(trimmed);
    if (name.isEmpty())
        return invalid(variable, trimmed, QStringLiteral("nothing follows \"models/\""));
    // Only whole parts are refused: "a//b" and "../x" fail, while "a..b" passes because its dots
    // cannot climb in a path.
    for (const QStringView part : name.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return invalid(variable, trimmed, QStringLiteral("it has an empty, \".\" or \"..\" part"));
    }
    return {};
}

QString checked_model_name(const char* variable, QStringView value)
{
    if (const QString problem = model_name_problem(variable, value); !problem.isEmpty())
        throw QuillmereError(problem);
    // Trims and strips just as the check did, so what is returned is exactly what was checked.
    return without_prefix(value.trimmed()).toString();
}

bool is_moving_alias(QStringView name)
{
    // "gemini-flash-latest" has "flash" as its second part and is an alias; "1.5" in that place
    // begins with a digit and is not.
    if (!name.endsWith(u"-latest"))
        return false;
    // "gemini-1.5-flash-latest" follows one numbered family only.
    const QStringView second = name.split(u'-').value(1);
    return !second.isEmpty() && !second.front().isDigit();
}

int moving_alias_rank(QStringView name)
{
    if (!is_moving_alias(name))
        return -1;
    // The position in this table is the rank, 0 to 2. An alias not listed gets the table's size,
    // 3, and so sorts after these.
    static constexpr std::u16string_view order[] = {u"gemini-flash-latest", u"gemini-flash-lite-latest",
                                                    u"gemini-pro-latest"};
    for (int i = 0; i < int(std::size(order)); ++i) {
        if (name == QStringView(order[i].data(), qsizetype(order[i].size())))
            return i;
    }
    return int(std::size(order));
}
