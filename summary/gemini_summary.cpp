#include "summary/gemini_summary.h"

#include "core/network_thread.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"
#include "summary/model_attempt.h"

#include <QSslConfiguration>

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
    const GeminiCall call = prepare_call(image_path, settings);
    const Explanation explanation = ask_models(
        call, hooks, [&call](const QString& model, int deadline_ms) { return ask_whole(call, model, deadline_ms); });
    return {explanation.text, explanation.model};
}
