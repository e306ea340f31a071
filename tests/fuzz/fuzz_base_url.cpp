// GOOGLE_GEMINI_BASE_URL on arbitrary text: refused with a QuillmereError, or
// an address the key may travel to (https, or http to this computer only),
// and the request address built on it stays on that host, under /v1beta/,
// with no query (the key travels in a header).

#include "core/error.h"
#include "summary/gemini_request.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
bool is_loopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString setting = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QUrl base;
    try {
        base = gemini_base_url(setting);
    } catch (const QuillmereError&) {
        return 0;
    }
    if (setting.isEmpty())
        return 0; // the default
    const QString scheme = base.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && is_loopback(base.host())))
        std::abort();

    const QUrl url = model_url(base, QStringLiteral("gemini-flash-latest"));
    if (url.host() != base.host() || url.scheme() != base.scheme() || url.port() != base.port())
        std::abort();
    if (url.hasQuery() || url.hasFragment()
        || !url.path().endsWith(QLatin1String("/v1beta/models/gemini-flash-latest:generateContent")))
        std::abort();
    return 0;
}
