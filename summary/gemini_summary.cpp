#include "summary/gemini_summary.h"

#include "core/error.h"
#include "core/network_thread.h"
#include "core/user_texts.h"
#include "settings/model_names.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"

#include <QFile>
#include <QSslConfiguration>

#include <cstdio>

namespace {

// What one summary prepares once and both attempts share.
struct GeminiCall {
    QString api_key;
    QUrl base_url;
    QString ca_bundle_path;
    QByteArray body;
    TransportLimits limits;
};

QString attempt(const GeminiCall& call, const QString& model_name)
{
    const QUrl url = model_url(call.base_url, model_name, call.api_key);
    const HttpAnswer answer = exchange(url, call.ca_bundle_path, call.body, call.limits);
    if (answer.status != 200) {
        QString text = bounded_status_error_text(answer.status, answer.reason, answer.body, call.api_key);
        if (is_unknown_model_error(answer.status, answer.body))
            text += QLatin1Char('\n') + user_text::model_not_offered(model_name);
        throw QuillmereError(text);
    }
    return extract_answer_text(answer.body);
}

// The label of an attempt's error in the combined message: the one it has
// always had for a default model, else the model's own name.
QString error_label(const QString& model_name, const QString& default_name, const char* default_label)
{
    return model_name == default_name ? QLatin1String(default_label) : model_name + QStringLiteral(" error");
}

// One attempt against one model: the answer's text, or QuillmereError with
// the key already masked.
QString call_model(const GeminiCall& call, const QString& model_name)
{
    try {
        return attempt(call, model_name);
    } catch (const std::exception& e) {
        throw QuillmereError(mask_key(QString::fromUtf8(e.what()), call.api_key));
    }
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

QString summarize_image(const QString& image_path, const SummarySettings& settings)
{
    // Blanks only is a key and is sent.
    if (settings.api_key.isEmpty())
        throw QuillmereError(user_text::kApiKeyMissing);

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

    QString first_error;
    try {
        return call_model(call, first_model);
    } catch (const QuillmereError& e) {
        first_error = e.message();
    }
    const QByteArray line =
        QStringLiteral("→ %1 failed: %2. Trying %3…\n").arg(first_model, first_error, fallback_model).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout); // standard output may be a pipe

    try {
        return call_model(call, fallback_model);
    } catch (const QuillmereError& e) {
        throw QuillmereError(QStringLiteral("Both models failed.\n%1: %2\n%3: %4")
                                 .arg(error_label(first_model, kDefaultModel, "Flash-error"), first_error,
                                      error_label(fallback_model, kDefaultFallbackModel, "Pro-error"), e.message()));
    }
}
