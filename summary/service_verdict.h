#pragma once

// What the service's own words say. For a failed request: which rule applies,
// read from its error JSON (error.status, ErrorInfo.reason,
// QuotaFailure.violations[].quotaId, RetryInfo.retryDelay). For an answer: its
// text, or the reason it holds none, and the model that wrote it. Pure
// functions of the status and body, so that any transport can use them.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

// A per-minute quota whose retry delay is at most this long is waited out.
inline constexpr std::chrono::milliseconds kLongestRetryWait{10000};

enum class FailureRule {
    KeyRefused, // no second request: the fall-back would get the same answer, and the key again
    WaitAndRetry, // a per-minute quota with a short retry delay: wait, then the same model once more
    DailyQuota, // a per-day quota: waiting does not help; fall back once
    FallBack, // anything else (404, 5xx, time-outs, connection failures...): fall back once
};

struct FailureVerdict {
    FailureRule rule = FailureRule::FallBack;
    std::chrono::milliseconds retry_delay{0}; // WaitAndRetry only
    bool unknown_model = false; // the service does not know the model

    bool operator==(const FailureVerdict&) const = default;
};

// `status` 0: no HTTP answer at all (connection, TLS, time-out, size).
FailureVerdict classify_failure(int status, QByteArrayView body);

// A failed answer as the user reads it, the key masked: for a refused key
// the one message that points to the settings, with the service's words;
// otherwise "{status} {reason}: {body}" bounded (error_text.h), and a line
// saying so when the service does not know `model`.
QString failure_text(const FailureVerdict& verdict, int status, QByteArrayView reason, QByteArrayView body,
                     const QString& api_key, const QString& model);

// A reason code of the service (finishReason, blockReason) as the texts
// quote it: capitals, digits and '_' only, of a sane length; else empty.
QString service_reason_code(const QString& code);

// modelVersion as the status line may show it: a model name's characters
// only, so that nothing else a server put there is shown; else empty.
QString shown_model_version(const QString& version);

// A protobuf Duration as JSON writes it ("6s", "0.5s", "1.250s"); none for
// anything else, a negative value included.
std::optional<std::chrono::milliseconds> parse_retry_delay(QStringView text);

// ", 09:00 your time, in 5 h 12 min" for the next midnight in Pacific time
// after `now`; empty when this system has no such time zone.
QString daily_reset_words(const QDateTime& now);

struct AnswerReading {
    QString text; // never empty: the explanation, or in words why there is none
    QString model_version; // modelVersion when it reads as a model name; else empty
};

// A 200 answer: the text of the first candidate's parts, joined and trimmed;
// marked as cut when the service stopped it early; in words when the picture
// was refused or the answer withheld; "(No response text.)" only when there
// is neither text nor reason. Throws QuillmereError when the body is not JSON
// or not of the expected shape.
AnswerReading read_answer(const QByteArray& body);
