/*
 * Makes a bounded, masked text out of a failed answer and recognises an unknown model. Both jobs
 * read the service's error object through error_member(), which gives none for a missing member or
 * one that is not a string.
 */
#include "summary/error_text.h"

#include "summary/gemini_request.h"
#include "summary/service_error.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace {

using nlohmann::json;

// A string member of the error object.
std::optional<std::string> error_member(const json& error, const char* name)
{
    const auto member = error.find(name);
    if (member == error.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

} // namespace

std::optional<QString> service_error_message(QByteArrayView body)
{
    const std::optional<json> error = service_error(body);
    const std::optional<std::string> message = error ? error_member(*error, "message") : std::nullopt;
    if (!message)
        return std::nullopt;
    return QString::fromStdString(*message);
}

QString bounded_text(const QString& text)
{
    if (text.size() <= kErrorTextWholeLimit)
        return text;
    qsizetype keep = kErrorTextCutLength;
    // If unit 299 (counted from 0) opens a surrogate pair, only 299 units are kept and the pair is
    // dropped whole.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("\u2026 [cut: %1 characters in all]").arg(text.size());
}

QString bounded_status_error_text(int status, QByteArrayView reason, QByteArrayView body, const QString& api_key)
{
    const QString whole = mask_key(QString::fromUtf8(body), api_key);
    QString shown = whole;
    if (whole.size() > kErrorTextWholeLimit) {
        // The message is read from the raw body, not from the masked text, so it needs a masking
        // of its own.
        const std::optional<QString> message = service_error_message(body);
        shown = message && !message->isEmpty() ? bounded_text(mask_key(*message, api_key)) : bounded_text(whole);
    }
    // The last arg() fills both places in one pass, so a "%3" inside the reason is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2: %3")
        .arg(status)
        .arg(bounded_text(mask_key(QString::fromLatin1(reason.data(), reason.size()), api_key)), shown);
}

bool is_unknown_model_error(int status, QByteArrayView body)
{
    const std::optional<json> error = service_error(body);
    if (!error)
        return false;
    return status == 404 || error_member(*error, "status") == "NOT_FOUND";
}
