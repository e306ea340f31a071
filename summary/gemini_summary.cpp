#include "summary/gemini_summary.h"

#include "core/network_thread.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"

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
