/*
 * Turns what the service sent back into a decision and into words for the user. For a failed
 * exchange, classify_failure reads the status and the error's details into a verdict, and
 * failure_text words that verdict. For an answer, read_answer checks the JSON's shape, joins the
 * text parts and explains a missing or cut text. Codes and version names from the service pass
 * through filters that return them unchanged or empty, so stray text does not reach a message by
 * that way.
 */
#include "summary/service_verdict.h"

#include "core/error.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/service_error.h"
#include "summary/summary_texts.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A missing member and one of another type both read as empty, so callers can compare the result
// without checking types first.
std::string string_member(const json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool ends_with(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the details of an error say.
struct Details {
    bool key_reason = false; // ErrorInfo.reason API_KEY_...
    bool per_minute = false;
    bool per_day = false;
    // Taken from the last RetryInfo in the list; none when its text does not parse.
    std::optional<std::chrono::milliseconds> retry_delay;
};

// Entries of an unexpected shape are passed over one by one, so a single odd detail does not hide
// what the others say.
Details read_details(const json& error)
{
    Details d;
    const auto details = error.find("details");
    if (details == error.end() || !details->is_array())
        return d;
    for (const json& detail : *details) {
        if (!detail.is_object())
            continue;
        const std::string type = string_member(detail, "@type");
        // The type is matched by its end because a prefix comes before the message's name.
        if (ends_with(type, "google.rpc.ErrorInfo")) {
            d.key_reason = d.key_reason || string_member(detail, "reason").rfind("API_KEY_", 0) == 0;
        } else if (ends_with(type, "google.rpc.RetryInfo")) {
            d.retry_delay = parse_retry_delay(QString::fromStdString(string_member(detail, "retryDelay")));
        } else if (ends_with(type, "google.rpc.QuotaFailure")) {
            const auto violations = detail.find("violations");
            if (violations == detail.end() || !violations->is_array())
                continue;
            for (const json& violation : *violations) {
                if (!violation.is_object())
                    continue;
                const std::string quota = string_member(violation, "quotaId");
                // The flags add up over all violations, so one error can set both;
                // classify_failure settles which counts.
                d.per_minute = d.per_minute || quota.find("PerMinute") != std::string::npos;
                d.per_day = d.per_day || quota.find("PerDay") != std::string::npos;
            }
        }
    }
    return d;
}

[[noreturn]] void fail_shape(const char* what)
{
    throw QuillmereError(QStringLiteral("Unexpected answer from Gemini: %1.").arg(QLatin1String(what)));
}

// A member that is missing takes its default; present it must have the right type.
const json* member(const json& object, const char* name)
{
    // The pointer leads into `object` and holds only while that JSON value lives unchanged.
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

QString reason_code(const json& object, const char* name)
{
    return service_reason_code(QString::fromStdString(string_member(object, name)));
}

QString model_version(const json& answer)
{
    return shown_model_version(QString::fromStdString(string_member(answer, "modelVersion")));
}

} // namespace

FailureVerdict classify_failure(int status, QByteArrayView body)
{
    FailureVerdict verdict;
    // Status 0 has no service answer to judge, so the verdict stays as constructed.
    if (status == 0)
        return verdict;
    // Set apart from the rule, so it is filled in even when a rule is chosen below.
    verdict.unknown_model = is_unknown_model_error(status, body);
    const std::optional<json> error = service_error(body);
    const std::string error_status = error ? string_member(*error, "status") : std::string();
    Details details;
    if (error)
        details = read_details(*error);
    // A 403 is the key's only when the service says so: a proxy's page that
    // forbids the address says nothing about the key.
    if (status == 401 || details.key_reason || (status == 403 && error_status == "PERMISSION_DENIED")) {
        verdict.rule = FailureRule::KeyRefused;
        return verdict;
    }
    // The daily quota is tested first: when both a day's and a minute's quota are named, a short
    // wait would not help.
    if (status == 429 && details.per_day) {
        verdict.rule = FailureRule::DailyQuota;
    } else if (status == 429 && details.per_minute && details.retry_delay
               && *details.retry_delay <= kLongestRetryWait) {
        // Reached only with a per-minute quota and a readable delay no longer than the limit. Any
        // other 429 keeps the default rule.
        verdict.rule = FailureRule::WaitAndRetry;
        verdict.retry_delay = *details.retry_delay;
    }
    return verdict;
}

QString failure_text(const FailureVerdict& verdict, int status, QByteArrayView reason, QByteArrayView body,
                     const QString& api_key, const QString& model)
{
    const QString error = bounded_status_error_text(status, reason, body, api_key);
    if (verdict.rule == FailureRule::KeyRefused) {
        const std::optional<QString> message = service_error_message(body);
        // The key is masked before the text is shortened; cut first, a key could be left in part
        // and no longer be recognised. Without a message of the service's own, the general error
        // text stands in.
        const QString detail = message && !message->isEmpty()
            ? QStringLiteral("%1: %2").arg(QString::number(status), bounded_text(mask_key(*message, api_key)))
            : error;
        return user_text::key_refused(detail);
    }
    if (verdict.unknown_model)
        return error + QLatin1Char('\n') + user_text::model_not_offered(model);
    return error;
}

QString service_reason_code(const QString& code)
{
    // A code that is too long or holds other characters is dropped whole, not trimmed:
    // "MAX_TOKENS" passes, "Max tokens" gives an empty text.
    if (code.size() > 40)
        return {};
    for (const QChar c : code) {
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return {};
    }
    return code;
}

QString shown_model_version(const QString& version)
{
    // The same all-or-nothing filter, with the characters a model name may hold.
    if (version.size() > 100)
        return {};
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-'
              || u == '_' || u == '/'))
            return {};
    }
    return version;
}

std::optional<std::chrono::milliseconds> parse_retry_delay(QStringView text)
{
    // Takes seconds with an optional fraction and a closing 's', such as "6s" or "6.0401s". The
    // length limit bounds the work on a text from outside.
    if (!text.endsWith(u's') || text.size() < 2 || text.size() > 24)
        return std::nullopt;
    const QStringView number = text.chopped(1);
    const qsizetype dot = number.indexOf(u'.');
    const QStringView whole = dot < 0 ? number : number.left(dot);
    const QStringView fraction = dot < 0 ? QStringView() : number.mid(dot + 1);
    const auto digits = [](QStringView part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // An empty part passes the digit test, so the empty cases are named: ".5s" and "5.s" are
    // refused. A sign or a second dot fails as a non-digit.
    if (whole.isEmpty() || !digits(whole) || !digits(fraction) || (dot >= 0 && fraction.isEmpty()))
        return std::nullopt;
    bool ok = false;
    // The length still allows more digits than 64 bits hold; `ok` catches that, and the bound
    // below keeps the multiplication by 1000 within range.
    const qint64 seconds = whole.toLongLong(&ok);
    // Nothing near a day is waited for; an absurd figure is no figure.
    if (!ok || seconds > 86400 * 365)
        return std::nullopt;
    qint64 ms = seconds * 1000;
    // The fraction is filled on the right, so "5" means 500 ms. "6.0401s" gives 6000 + 40, and the
    // "1" left over rounds it up to 6041 ms.
    const QString millis = fraction.left(3).toString().leftJustified(3, u'0');
    ms += millis.toLongLong();
    const QStringView rest = fraction.size() > 3 ? fraction.mid(3) : QStringView();
    if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return c != u'0'; }))
        ++ms; // round up: waiting a moment longer is harmless, shorter may be refused
    return std::chrono::milliseconds(ms);
}

QString daily_reset_words(const QDateTime& now)
{
    const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    // Without the zone's data no time can be told. The caller then gets an empty text, while a
    // usable one begins with a comma to follow on from a sentence.
    if (!pacific.isValid())
        return {};
    const QDateTime there = now.toTimeZone(pacific);
    // The next calendar day in that zone, not 24 hours on: on a day when the clocks change,
    // midnight is 23 or 25 hours after the last one.
    const QDateTime midnight(there.date().addDays(1), QTime(0, 0), pacific);
    // Rounded up to whole minutes: 3601 s gives 61, shown as "1 h 1 min", and 30 s gives "1 min"
    // instead of 0.
    const qint64 minutes = (now.secsTo(midnight) + 59) / 60;
    const QString local = midnight.toLocalTime().toString(QStringLiteral("HH:mm"));
    const QString in = minutes >= 60 ? QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60)
                                     : QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral(", %1 your time, in %2").arg(local, in);
}

AnswerReading read_answer(const QByteArray& body)
{
    const json answer = json::parse(body.begin(), body.end(), nullptr, false);
    if (answer.is_discarded())
        throw QuillmereError(
            QStringLiteral("The answer from Gemini is not JSON: %1").arg(QString::fromUtf8(body.left(200))));
    if (!answer.is_object())
        fail_shape("the answer is not a JSON object");

    // Missing candidates are allowed, since a refused prompt may come back with feedback alone. An
    // empty array is taken as a broken answer, and that check is what makes front() below valid.
    const json* candidates = member(answer, "candidates");
    if (candidates && !candidates->is_array())
        fail_shape("\"candidates\" is not an array");
    if (candidates && candidates->empty())
        fail_shape("\"candidates\" is empty");

    QStringList texts;
    // Only the first candidate is read. From here each pointer is null when the level above it is
    // missing, so an absent "content" or "parts" ends as no text, while a wrong type throws.
    const json* first = candidates ? &candidates->front() : nullptr;
    if (first && !first->is_object())
        fail_shape("the first candidate is not an object");
    const json* content = first ? member(*first, "content") : nullptr;
    if (content && !content->is_object())
        fail_shape("\"content\" is not an object");
    const json* parts = content ? member(*content, "parts") : nullptr;
    if (parts && !parts->is_array())
        fail_shape("\"parts\" is not an array");
    if (parts) {
        for (const json& part : *parts) {
            if (!part.is_object())
                fail_shape("a part is not an object");
            const json* text = member(part, "text");
            if (!text)
                continue;
            if (!text->is_string())
                fail_shape("\"text\" of a part is not a string");
            // The model's thoughts are not its answer (sent only when asked for).
            if (const json* thought = member(part, "thought"); thought && *thought == true)
                continue;
            texts << QString::fromStdString(text->get<std::string>());
        }
    }

    AnswerReading reading;
    reading.model_version = model_version(answer);
    // Parts "A" and "B" become two lines. Trimming makes an answer of blanks alone count as no
    // text.
    const QString joined = texts.join(QLatin1Char('\n')).trimmed();
    const QString finish = first ? reason_code(*first, "finishReason") : QString();
    // An empty code counts as finished, and so does the service's "unspecified" value.
    const bool finished =
        finish.isEmpty() || finish == QLatin1String("STOP") || finish == QLatin1String("FINISH_REASON_UNSPECIFIED");
    QString block;
    if (const json* feedback = member(answer, "promptFeedback"); feedback && feedback->is_object())
        block = reason_code(*feedback, "blockReason");
    // "Unspecified" gives no reason to tell the user, so it is treated as no block.
    if (block == QLatin1String("BLOCKED_REASON_UNSPECIFIED"))
        block.clear();

    // Text wins over any reason. With text, MAX_TOKENS adds a note that the answer was cut;
    // without text, a block reason is told first, then an unusual finish such as SAFETY, and an
    // ordinary STOP leaves the plain no-response text.
    if (!joined.isEmpty()) {
        reading.text = finished
            ? joined
            : joined + QStringLiteral("\n\n") + user_text::answer_cut(user_text::service_reason_words(finish));
    } else if (!block.isEmpty()) {
        reading.text = user_text::picture_refused(user_text::service_reason_words(block));
    } else if (!finished) {
        reading.text = user_text::answer_withheld(user_text::service_reason_words(finish));
    } else {
        reading.text = user_text::kNoResponseText;
    }
    return reading;
}
