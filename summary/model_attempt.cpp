#include "summary/model_attempt.h"

#include "core/error.h"
#include "settings/model_names.h"
#include "summary/gemini_request.h"
#include "summary/retry_wait.h"
#include "summary/summary_texts.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The label of an attempt's error in the combined message: a short one for a
// default model, else the model's own name.
QString error_label(const QString& model_name, const QString& default_name, const char* default_label)
{
    return model_name == default_name ? QLatin1String(default_label) : model_name + QStringLiteral(" error");
}

} // namespace

GeminiCall prepare_call(const QString& image_path, const SummarySettings& settings)
{
    // Blanks only is a key and is sent.
    if (settings.api_key.isEmpty())
        throw QuillmereError(user_text::kApiKeyMissing);
    check_key_fits_header(settings.api_key);

    GeminiCall call;
    // Each name goes into the path.
    call.first_model = checked_model_name(kModelVariable, settings.first_model);
    call.fallback_model = checked_model_name(kFallbackModelVariable, settings.fallback_model);
    call.api_key = settings.api_key;
    call.base_url = gemini_base_url(settings.base_url);
    call.ca_bundle_path = settings.ca_bundle_path;
    call.limits = {settings.timeout_ms, settings.deadline_ms, settings.max_answer_bytes};
    call.thinking = thinking_from_setting(settings.thinking);
    QFile file(image_path);
    if (!file.open(QIODevice::ReadOnly))
        throw QuillmereError(QStringLiteral("Cannot open %1: %2").arg(image_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QuillmereError(QStringLiteral("Cannot read %1: %2").arg(image_path, file.errorString()));
    call.body = build_request_body(bytes);
    return call; // the image's bytes are freed before anything is sent
}

ModelAttempt failed_attempt(const GeminiCall& call, const QString& model, int status, QByteArrayView reason,
                            QByteArrayView body)
{
    ModelAttempt result;
    result.verdict = classify_failure(status, body);
    result.error = failure_text(result.verdict, status, reason, body, call.api_key, model);
    return result;
}

ModelAttempt failed_attempt(const GeminiCall& call, const std::exception& error)
{
    ModelAttempt result;
    result.error = mask_key(QString::fromUtf8(error.what()), call.api_key);
    return result;
}

QByteArray request_body(const GeminiCall& call, const QString& model)
{
    const QByteArray thinking =
        thinking_refusals().refused(model) ? QByteArray() : thinking_config(model, call.thinking);
    return with_thinking_config(call.body, thinking);
}

ModelAttempt ask_whole(const GeminiCall& call, const QString& model, int deadline_ms)
{
    TransportLimits limits = call.limits;
    limits.deadline_ms = deadline_ms;
    for (;;) {
        const QByteArray body = request_body(call, model);
        try {
            const HttpAnswer answer =
                exchange(model_url(call.base_url, model), call.api_key, call.ca_bundle_path, body, limits);
            if (answer.status == 200) {
                const AnswerReading reading = read_answer(answer.body);
                ModelAttempt result;
                result.answer = Explanation{
                    reading.text, true, {}, reading.model_version.isEmpty() ? model : reading.model_version};
                return result;
            }
            // Not a failure of the model: it takes no thinking setting. Asked
            // once more without it, which the refusal list makes bounded.
            if (body != call.body && is_thinking_refusal(answer.status, answer.body)) {
                thinking_refusals().remember(model);
                continue;
            }
            return failed_attempt(call, model, answer.status, answer.reason, answer.body);
        } catch (const std::exception& e) {
            return failed_attempt(call, e);
        }
    }
}

Explanation ask_models(const GeminiCall& call, const SummaryHooks& hooks, const AskModel& ask_model)
{
    const QString& first_model = call.first_model;
    const QString& fallback_model = call.fallback_model;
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
    const qint64 deadline_ms = call.limits.deadline_ms;
    const qint64 start_ms = h.clock_ms();
    const auto left_ms = [&] { return 2 * deadline_ms - (h.clock_ms() - start_ms); };
    const auto deadline_after_wait = [&](qint64 reserve_ms) {
        return int(std::clamp<qint64>(left_ms() - reserve_ms, 1, deadline_ms));
    };
    bool waited = false;
    // Asks `model`; after a short rate limit waits (once per summary) and asks it again.
    const auto ask = [&](const QString& model, qint64 reserve_ms) {
        ModelAttempt a = ask_model(model, waited ? deadline_after_wait(0) : int(deadline_ms));
        if (!a.answer && a.verdict.rule == FailureRule::WaitAndRetry && !waited
            && left_ms() - a.verdict.retry_delay.count() >= deadline_ms) {
            waited = true;
            const qint64 seconds = (a.verdict.retry_delay.count() + 999) / 1000;
            status(user_text::rate_limit_wait(seconds));
            if (!h.wait(a.verdict.retry_delay))
                throw QuillmereError(user_text::kWaitInterrupted);
            status(user_text::asking_again(model));
            a = ask_model(model, deadline_after_wait(reserve_ms));
        }
        if (!a.answer && a.verdict.rule == FailureRule::KeyRefused)
            throw QuillmereError(a.error);
        return a;
    };

    const ModelAttempt first = ask(first_model, deadline_ms / 2);
    if (first.answer)
        return *first.answer;
    // Nothing was shown yet: the fall-back model starts from the beginning.
    const QByteArray line =
        QStringLiteral("→ %1 failed: %2. Trying %3…\n").arg(first_model, first.error, fallback_model).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout); // standard output may be a pipe

    const ModelAttempt second = ask(fallback_model, 0);
    if (second.answer)
        return *second.answer;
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
