// GOOGLE_GEMINI_BASE_URL on arbitrary text: refused with a QuillmereError, or
// an address the key may travel to (https, or http to this computer only),
// and the request address built on it carries the key in its query alone.

#include "core/error.h"
#include "summary/gemini_request.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
const QString kKey = QStringLiteral("k+y&=/ %\u00e9");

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

    const QUrl url = model_url(base, QStringLiteral("gemini-2.5-flash"), kKey);
    if (url.host() != base.host() || url.scheme() != base.scheme() || url.port() != base.port())
        std::abort();
    if (QUrlQuery(url).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) != kKey)
        std::abort();
    if (url.path(QUrl::FullyDecoded).contains(kKey) || url.fragment().contains(kKey))
        std::abort();
    return 0;
}
