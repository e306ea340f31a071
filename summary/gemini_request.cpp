/*
 * Builds the body and the addresses of a Gemini request and hides the key in texts; nothing here
 * touches the network. gemini_base_url() checks the configured address, and api_url() extends the
 * result for model_url() and stream_url(). The body is a small JSON text with the image's Base64
 * written into the middle of it, in a single buffer of the exact size.
 */
#include "summary/gemini_request.h"

#include "core/error.h"
#include "summary/service_verdict.h"

#include <QHostAddress>
#include <QStringList>

#include <array>
#include <nlohmann/json.hpp>

const char* const kGeminiPrompt = "You will receive an image that may contain text.\n"
                                  "1) Read the text carefully (OCR).\n"
                                  "2) Write a clear, simple ENGLISH explanation as if to a 12-year-old.\n"
                                  "- Avoid jargon and long sentences.\n"
                                  "- Use concise bullet points or a tiny checklist (max ~120 words).\n"
                                  "If no readable text exists, reply exactly: 'No readable text.'";

namespace {

using nlohmann::ordered_json;

// RFC 4648, standard alphabet, padded, no line breaks; writes 4 * ceil(n / 3)
// characters at `out`.
void encode_base64(QByteArrayView in, char* out)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    qsizetype n = in.size();
    for (; n >= 3; n -= 3, p += 3, out += 4) {
        // Three bytes make 24 bits, cut into four groups of six: "Man" is 0x4D616E, giving 19, 22,
        // 5 and 46, hence "TWFu".
        const unsigned v = (p[0] << 16) | (p[1] << 8) | p[2];
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = alphabet[v & 63];
    }
    // One or two bytes are left over. Their missing low bits count as zero and '=' fills the
    // group: "M" becomes "TQ==", "Ma" becomes "TWE=".
    if (n > 0) {
        const unsigned v = (p[0] << 16) | (n == 2 ? p[1] << 8 : 0);
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = n == 2 ? alphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

bool is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal IP address gets past this point. No name is looked up, so any host name other
    // than localhost counts as remote, even if it resolves to this computer.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QByteArray build_request_body(QByteArrayView image_bytes)
{
    // The skeleton fixes member order and escaping; the Base64 text goes in
    // where "data" is empty. Base64 needs no JSON escaping.
    const ordered_json skeleton = {
        {"contents",
         ordered_json::array({ordered_json{
             {"role", "user"},
             {"parts",
              ordered_json::array({
                  ordered_json{{"inline_data", ordered_json{{"mime_type", "image/png"}, {"data", ""}}}},
                  ordered_json{{"text", kGeminiPrompt}},
              })},
         }})},
    };
    // dump() without an indent writes no blanks, which the exact search for the member below
    // relies on.
    const std::string text = skeleton.dump();
    // Inside JSON strings every quote is escaped, so this can only be the member.
    static constexpr std::string_view data_member = R"("data":")";
    // The offset just behind the opening quote of the empty value; what follows it in the text
    // begins with the closing quote.
    const std::size_t split = text.find(data_member) + data_member.size();

    // The division rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and an
    // empty image gives 0.
    const qsizetype b64_size = (image_bytes.size() + 2) / 3 * 4;
    // Left uninitialised because the three writes below cover every byte: the text up to the
    // split, the Base64, and the rest of the text.
    QByteArray body(qsizetype(text.size()) + b64_size, Qt::Uninitialized);
    char* out = body.data();
    std::copy_n(text.data(), split, out);
    encode_base64(image_bytes, out + split);
    std::copy(text.begin() + split, text.end(), out + split + b64_size);
    return body;
}

QUrl gemini_base_url(const QString& setting)
{
    const QString text = setting.isEmpty() ? QString::fromLatin1(kGeminiDefaultBaseUrl) : setting;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // QUrl accepts relative addresses as valid, so a setting such as "example.com" is caught only
    // by the checks of host and scheme.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw QuillmereError(QStringLiteral("GOOGLE_GEMINI_BASE_URL is not a valid web address: %1").arg(text));
    // api_url() replaces only the path of the base, so a fragment, or a query in model_url(),
    // would end up in the request's address.
    if (url.hasQuery() || url.hasFragment())
        throw QuillmereError(QStringLiteral("GOOGLE_GEMINI_BASE_URL must not carry a query or fragment: %1").arg(text));
    if (scheme == QLatin1String("http") && !is_loopback_host(url.host()))
        throw QuillmereError(
            QStringLiteral("GOOGLE_GEMINI_BASE_URL must be an https:// address, since the API key is sent with every "
                           "request (plain http is allowed only to this computer): %1")
                .arg(text));
    return url;
}

QUrl api_url(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString base_path = url.path();
    while (base_path.endsWith(QLatin1Char('/')))
        base_path.chop(1);
    url.setPath(base_path + QStringLiteral("/v1beta") + path);
    return url;
}

QUrl model_url(const QUrl& base, const QString& model_name)
{
    return api_url(base, QStringLiteral("/models/%1:generateContent").arg(model_name));
}

QUrl stream_url(const QUrl& base, const QString& model_name)
{
    QUrl url = api_url(base, QStringLiteral("/models/%1:streamGenerateContent").arg(model_name));
    url.setQuery(QStringLiteral("alt=sse"));
    return url;
}

QString status_error_text(int status, const QByteArray& reason, const QByteArray& body)
{
    return QStringLiteral("%1 %2: %3").arg(status).arg(QString::fromLatin1(reason), QString::fromUtf8(body));
}

QString extract_answer_text(const QByteArray& body)
{
    return read_answer(body).text;
}

QString mask_key(QString text, const QString& api_key)
{
    // An empty search string matches at every position, so replacing it would scatter the mask
    // through the whole text.
    if (api_key.isEmpty())
        return text;
    static const QString mask = QStringLiteral("[API key hidden]");
    // The key as typed, percent-encoded, and as Qt decodes what it safely can
    // when it quotes an address: no address carries the key any more, but an
    // error text may still quote one that a server or proxy echoed.
    QUrl quoted(QStringLiteral("https://h/"));
    // The key goes through a query so that QUrl itself produces its encoded and decoded spellings;
    // a key "a b" is encoded as "a%20b". The mid(2) calls below take the "k=" off again.
    quoted.setQuery(QStringLiteral("k=") + QString::fromLatin1(QUrl::toPercentEncoding(api_key)), QUrl::StrictMode);
    const std::array forms = {
        api_key,
        quoted.query(QUrl::FullyEncoded).mid(2),
        quoted.query(QUrl::PrettyDecoded).mid(2),
    };
    // For a key of plain letters and digits the three forms are the same; they differ only when it
    // holds characters that get encoded.
    for (const QString& form : forms) {
        if (!form.isEmpty())
            text.replace(form, mask);
    }
    return text;
}
