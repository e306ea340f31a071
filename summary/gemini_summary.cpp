#include "summary/gemini_summary.h"

#include "core/error.h"
#include "core/network_thread.h"
#include "core/user_texts.h"
#include "settings/model_names.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"
#include "summary/retry_wait.h"
#include "summary/service_verdict.h"

#include <QFile>
#include <QSslConfiguration>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// What one summary prepares once and both attempts share.
struct GeminiCall {
    QString api_key;
    QUrl base_url;
    QString ca_bundle_path;
    QByteArray body;
    TransportLimits limits;
};

// How one attempt ended: with an answer, or with a failure, its rule and its
// message (the key already masked).
struct Attempt {
    std::optional<AnswerReading> answer;
    FailureVerdict verdict;
    QString error;
};

Attempt attempt(const GeminiCall& call, const QString& model_name, int deadline_ms)
{
    Attempt result;
    try {
        TransportLimits limits = call.limits;
        limits.deadline_ms = deadline_ms;
        const HttpAnswer answer =
            exchange(model_url(call.base_url, model_name), call.api_key, call.ca_bundle_path, call.body, limits);
        if (answer.status == 200) {
            result.answer = read_answer(answer.body);
            return result;
        }
        result.verdict = classify_failure(answer.status, answer.body);
        result.error =
            failure_text(result.verdict, answer.status, answer.reason, answer.body, call.api_key, model_name);
    } catch (const std::exception& e) {
        // No answer, or one of no use: as any failure without the service's reason.
        result.answer.reset();
        result.verdict = FailureVerdict();
        result.error = mask_key(QString::fromUtf8(e.what()), call.api_key);
    }
    return result;
}

// The label of an attempt's error in the combined message: a short one for a
// default model, else the model's own name.
QString error_label(const QString& model_name, const QString& default_name, const char* default_label)
{
    return model_name == default_name ? QLatin1String(default_label) : model_name + QStringLiteral(" error");
}

} // namespace

void prepare_summary_transport(const SummarySettings& settings) noexcept
{
    try {
        const QUrl base = gemini_base_url(settings.base_url);
        // The request's own TLS configuration, so that it finds this connection.
        const bool https = base.scheme() == QLatin1String("https");
        open_connection_ahead(base, https ? gemini_ssl_configuration(settings.ca_bundle_path) : QSslConfiguration());
    } catch (const std::exception&) {
        // A bad address or bundle: the request reports it.
    }
}

SummaryResult summarize_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks)
{
    // Blanks only is a key and is sent.
    if (settings.api_key.isEmpty())
        throw QuillmereError(user_text::kApiKeyMissing);
    check_key_fits_header(settings.api_key);

    // Checked before anything is read or sent: each name goes into the path.
    const QString first_model = checked_model_name(kModelVariable, settings.first_model);
    const QString fallback_model = checked_model_name(kFallbackModelVariable, settings.fallback_model);

    GeminiCall call;
    call.api_key = settings.api_key;
    call.base_url = gemini_base_url(settings.base_url);
    call.ca_bundle_path = settings.ca_bundle_path;
    call.limits = {settings.timeout_ms, settings.deadline_ms, settings.max_answer_bytes};
    {
        QFile file(image_path);
        if (!file.open(QIODevice::ReadOnly))
            throw QuillmereError(QStringLiteral("Cannot open %1: %2").arg(image_path, file.errorString()));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw QuillmereError(QStringLiteral("Cannot read %1: %2").arg(image_path, file.errorString()));
        call.body = build_request_body(bytes);
    } // the image's bytes are freed before anything is sent

    SummaryHooks h = hooks;
    if (!h.wait)
        h.wait = wait_before_retry;
    if (!h.clock_ms)
        h.clock_ms = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!h.now)
        h.now = [] { return QDateTime::currentDateTime(); };
    const auto status = [&h](const QString& line) {
        if (h.status)
            h.status(line);
    };

    // Whatever the rules ask, the whole summary keeps within the two attempts'
    // deadlines it always had. Without a wait each attempt has its own. A rate
    // limit is waited out only when a whole attempt's time is left after it;
    // the attempts after a wait share what is left, the retry of the first
    // model leaving half an attempt's time to the fall-back.
    const qint64 deadline_ms = settings.deadline_ms;
    const qint64 start_ms = h.clock_ms();
    const auto left_ms = [&] { return 2 * deadline_ms - (h.clock_ms() - start_ms); };
    const auto deadline_after_wait = [&](qint64 reserve_ms) {
        return int(std::clamp<qint64>(left_ms() - reserve_ms, 1, deadline_ms));
    };
    bool waited = false;
    // Asks `model`; after a short rate limit waits (once per summary) and asks it again.
    const auto ask = [&](const QString& model, qint64 reserve_ms) {
        Attempt a = attempt(call, model, waited ? deadline_after_wait(0) : int(deadline_ms));
        if (a.verdict.rule == FailureRule::WaitAndRetry && !waited
            && left_ms() - a.verdict.retry_delay.count() >= deadline_ms) {
            waited = true;
            const qint64 seconds = (a.verdict.retry_delay.count() + 999) / 1000;
            status(user_text::rate_limit_wait(seconds));
            if (!h.wait(a.verdict.retry_delay))
                throw QuillmereError(user_text::kWaitInterrupted);
            status(user_text::asking_again(model));
            a = attempt(call, model, deadline_after_wait(reserve_ms));
        }
        if (!a.answer && a.verdict.rule == FailureRule::KeyRefused)
            throw QuillmereError(a.error);
        return a;
    };
    const auto result = [](const Attempt& a, const QString& model) {
        return SummaryResult{a.answer->text, a.answer->model_version.isEmpty() ? model : a.answer->model_version};
    };

    const Attempt first = ask(first_model, deadline_ms / 2);
    if (first.answer)
        return result(first, first_model);
    const QByteArray line =
        QStringLiteral("→ %1 failed: %2. Trying %3…\n").arg(first_model, first.error, fallback_model).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout); // standard output may be a pipe

    const Attempt second = ask(fallback_model, 0);
    if (second.answer)
        return result(second, fallback_model);
    QString message = QStringLiteral("Both models failed.\n%1: %2\n%3: %4")
                          .arg(error_label(first_model, kDefaultModel, "Flash-error"), first.error,
                               error_label(fallback_model, kDefaultFallbackModel, "Flash-Lite-error"), second.error);
    QStringList used_up;
    if (first.verdict.rule == FailureRule::DailyQuota)
        used_up << first_model;
    if (second.verdict.rule == FailureRule::DailyQuota && fallback_model != first_model)
        used_up << fallback_model;
    // Said first: the status line shows the first lines only.
    if (!used_up.isEmpty())
        message = user_text::daily_quota_used_up(used_up.join(QStringLiteral(" and ")), daily_reset_words(h.now()))
            + QLatin1Char('\n') + message;
    throw QuillmereError(message);
}
