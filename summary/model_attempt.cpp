/*
 * Turns settings and an image into the one call that both models' attempts share, and puts each
 * failed attempt into a common form. ModelChain runs the preparation once on a worker thread, then
 * asks for a body before each send, so a refusal learned from one exchange shapes the next.
 */
#include "summary/model_attempt.h"

#include "core/error.h"
#include "summary/model_names.h"
#include "summary/gemini_request.h"
#include "summary/summary_texts.h"

#include <QFile>

GeminiCall prepare_call(const QString& image_path, const SummarySettings& settings)
{
    // Blanks only is a key and is sent.
    if (settings.api_key.isEmpty())
        throw QuillmereError(user_text::kApiKeyMissing);
    check_key_fits_header(settings.api_key);

    GeminiCall call;
    // Each name goes into the path.
    call.first_model = checked_model_name(kModelVariable, settings.first_model);
    // Checked even though it is used only after the first model fails: a bad name here stops the
    // summary at once.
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
    // readAll() returns what it got before a read error, so without this check a truncated image
    // would be sent.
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

ModelAttempt failed_attempt(const GeminiCall& call, const QString& message)
{
    ModelAttempt result;
    result.error = mask_key(message, call.api_key);
    return result;
}

QByteArray request_body(const GeminiCall& call, const QString& model)
{
    // Looked up at each send: ModelChain remembers a refusal, then sends again. It also compares
    // the result with call.body to tell whether a setting was sent.
    const QByteArray thinking =
        thinking_refusals().refused(model) ? QByteArray() : thinking_config(model, call.thinking);
    return with_thinking_config(call.body, thinking);
}
