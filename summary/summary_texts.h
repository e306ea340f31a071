#pragma once

// The texts of the request to the service: what its own reasons mean, the
// waits and the marks on an answer that stopped early.
//
// kApiKeyMissing is Dutch: the program has always shown it so, and users (and
// the scripts that read the status line) know it by these exact words.

#include <QHash>
#include <QString>

namespace user_text {

// The line a failed attempt gains when the service does not know the model.
inline QString model_not_offered(const QString& model)
{
    return QStringLiteral("The model %1 is not offered to this API key (it may have been retired): choose another "
                          "in \"\u2699\uFE0F Settings\".")
        .arg(model);
}

// What the service's own reasons mean (summary/service_verdict.h).
// `detail`: the status and the service's message, for whoever looks closer.
inline QString key_refused(const QString& detail)
{
    return QStringLiteral("The Gemini service refused the API key: enter a valid key in \"\u2699\uFE0F Settings\".\n")
        + detail;
}
inline QString rate_limit_wait(qint64 seconds)
{
    return QStringLiteral("Rate limit: trying again in %1 s\u2026").arg(seconds);
}
inline QString asking_again(const QString& model)
{
    return QStringLiteral("Asking %1 again\u2026").arg(model);
}
// `models`: whose daily quota is gone; `reset`: when it comes back, in words.
inline QString daily_quota_used_up(const QString& models, const QString& reset)
{
    return QStringLiteral("The daily quota of %1 is used up: it resets at midnight Pacific time%2.").arg(models, reset);
}
inline const QString kWaitInterrupted = QStringLiteral("The request was stopped.");
// The service's reason for an answer without text, or one that stopped early,
// in words that follow "the service stopped its answer"; the code itself in
// brackets for whoever reports it.
inline QString service_reason_words(const QString& code)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("SAFETY"), QStringLiteral("because its safety filter judged the content harmful")},
        {QStringLiteral("IMAGE_SAFETY"), QStringLiteral("because its safety filter judged the picture harmful")},
        {QStringLiteral("PROHIBITED_CONTENT"), QStringLiteral("because the content is of a kind it does not handle")},
        {QStringLiteral("BLOCKLIST"), QStringLiteral("because the content holds terms on its block list")},
        {QStringLiteral("SPII"), QStringLiteral("because the content holds sensitive personal information")},
        {QStringLiteral("RECITATION"), QStringLiteral("because it would have repeated a published text word for word")},
        {QStringLiteral("LANGUAGE"), QStringLiteral("because the text is in a language it does not support")},
        {QStringLiteral("MAX_TOKENS"), QStringLiteral("because it reached its length limit")},
    };
    const QString why = words.value(code, QStringLiteral("without naming a reason it explains"));
    return code.isEmpty() ? why : why + QStringLiteral(" (") + code + QLatin1Char(')');
}
// `why`: service_reason_words().
inline QString picture_refused_words(const QString& why)
{
    return QStringLiteral("the service refused to read this picture ") + why;
}
inline QString answer_stopped_words(const QString& why)
{
    return QStringLiteral("the service stopped its answer ") + why;
}
inline QString picture_refused(const QString& why)
{
    return QStringLiteral("(No explanation: %1.)").arg(picture_refused_words(why));
}
inline QString answer_withheld(const QString& why)
{
    return QStringLiteral("(No explanation: %1.)").arg(answer_stopped_words(why));
}
// Under the text of an answer that stopped early.
inline QString answer_cut(const QString& why)
{
    return QStringLiteral("[Cut off: %1.]").arg(answer_stopped_words(why));
}
inline const QString kNoResponseText = QStringLiteral("(No response text.)");
// A request without a key.
inline const QString kApiKeyMissing = QStringLiteral("GEMINI_API_KEY ontbreekt in .env");

} // namespace user_text
