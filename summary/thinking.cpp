/*
 * Turns the user's setting and the model's name into a JSON fragment that keeps thinking low, puts
 * it into a finished request body, and recognises an answer that refuses it. An empty fragment
 * means that nothing is sent, and with_thinking_config() then returns the body unchanged. Models
 * that refused can be remembered in one set shared by the whole process.
 */
#include "summary/thinking.h"

#include "core/error.h"
#include "summary/service_error.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

Thinking thinking_from_setting(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("low"))
        return Thinking::Least;
    if (v == QLatin1String("model"))
        return Thinking::ModelDefault;
    // Quotes at most 40 characters of the value, to keep the message short.
    throw QuillmereError(QStringLiteral("%1 must be \"low\" or \"model\", not \"%2\".")
                             .arg(QLatin1String(kThinkingVariable), value.left(40)));
}

QString thinking_setting(Thinking thinking)
{
    return thinking == Thinking::ModelDefault ? QStringLiteral("model") : QStringLiteral("low");
}

QByteArray thinking_config(const QString& model, Thinking thinking)
{
    if (thinking == Thinking::ModelDefault)
        return {};
    // Drops the seven characters of "models/", so both spellings of a name are matched alike.
    const QString name = model.startsWith(QLatin1String("models/")) ? model.mid(7) : model;
    // "gemini-2.5-flash", "gemini-2.5-flash-lite-preview-…", "gemini-3.6-pro", …
    static const QRegularExpression numbered(QStringLiteral("^gemini-(\\d+)(?:\\.(\\d+))?-([a-z]+)"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (m.hasMatch()) {
        const int major = m.captured(1).toInt();
        // A missing minor number is an empty capture and reads as 0: "gemini-3-pro" gives 3 and 0.
        // The third capture stops at a hyphen, so "gemini-2.5-flash-lite" counts as "flash" and
        // gets budget 0.
        const int minor = m.captured(2).toInt();
        if (major >= 3)
            return R"({"thinkingLevel":"low"})";
        if (major == 2 && minor == 5) {
            if (m.captured(3) == QLatin1String("flash"))
                return R"({"thinkingBudget":0})";
            if (m.captured(3) == QLatin1String("pro"))
                return R"({"thinkingBudget":128})";
        }
        return {}; // 2.0 and older think not at all or take no setting
    }
    // The aliases follow the newest release, which takes levels.
    if (name.startsWith(QLatin1String("gemini-")) && name.endsWith(QLatin1String("-latest")))
        return R"({"thinkingLevel":"low"})";
    return {};
}

QByteArray with_thinking_config(const QByteArray& body, const QByteArray& config)
{
    if (config.isEmpty())
        return body;
    // The body ends with its object's closing brace; the member goes before it,
    // so the large image data is copied once and never parsed.
    const qsizetype end = body.lastIndexOf('}');
    if (end <= 0)
        return body;
    // With the config {"x":0}, the body {"a":1} becomes
    // {"a":1,"generationConfig":{"thinkingConfig":{"x":0}}}. Because of the leading comma the body
    // must already hold a member, and it must not have a generationConfig of its own.
    return body.left(end) + R"(,"generationConfig":{"thinkingConfig":)" + config + "}}" + body.mid(end + 1);
}

bool is_thinking_refusal(int status, QByteArrayView body)
{
    if (status != 400)
        return false;
    const std::optional<nlohmann::json> error = service_error(body);
    if (!error)
        return false;
    const auto state = error->find("status");
    const auto message = error->find("message");
    if (state == error->end() || !state->is_string() || *state != "INVALID_ARGUMENT")
        return false;
    if (message == error->end() || !message->is_string())
        return false;
    // Status 400 with INVALID_ARGUMENT covers other bad requests too; only the message tells that
    // thinking was the cause.
    return QString::fromStdString(message->get<std::string>()).contains(QLatin1String("thinking"), Qt::CaseInsensitive);
}

bool ThinkingRefusals::refused(const QString& model) const
{
    std::lock_guard guard(lock_);
    return models_.count(model) != 0;
}

void ThinkingRefusals::remember(const QString& model)
{
    std::lock_guard guard(lock_);
    // The name is stored as given: "models/x" and "x" are separate entries, so refused() must be
    // asked with the same spelling.
    models_.insert(model);
}

ThinkingRefusals& thinking_refusals()
{
    // Created on the first call, which C++ guarantees happens once even with several threads; the
    // lock inside guards later use.
    static ThinkingRefusals refusals;
    return refusals;
}
