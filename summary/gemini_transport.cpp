#include "summary/gemini_transport.h"

#include "core/error.h"
#include "core/network_thread.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

// The CAs of the bundle at `path`. Parsing a system-sized bundle takes tens of
// milliseconds, so the last one is kept while the file stays the same.
QList<QSslCertificate> bundle_certificates(const QString& path)
{
    static std::mutex lock;
    static QString cached_path;
    static QDateTime cached_time;
    static qint64 cached_size = -1;
    static QList<QSslCertificate> cached;

    const QFileInfo info(path);
    std::lock_guard guard(lock);
    if (path != cached_path || info.lastModified() != cached_time || info.size() != cached_size) {
        cached = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        cached_path = path;
        cached_time = info.lastModified();
        cached_size = info.size();
    }
    return cached;
}

// Kept connections and their TLS sessions were checked against the CAs of
// their time: when those change, new connections are made (a resumed session
// would skip the certificate check).
void forget_connections_when_trust_changes(const QString& bundle)
{
    static std::mutex lock;
    static QString last_trust;
    const QFileInfo info(bundle);
    const QString trust = bundle.isEmpty()
        ? QString()
        : QStringLiteral("%1|%2|%3")
              .arg(bundle, QString::number(info.size()), QString::number(info.lastModified().toMSecsSinceEpoch()));
    std::lock_guard guard(lock);
    if (trust != last_trust)
        forget_connections();
    last_trust = trust;
}

} // namespace

QSslConfiguration gemini_ssl_configuration(const QString& bundle)
{
    forget_connections_when_trust_changes(bundle);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // When set, the bundle replaces the system store.
    if (!bundle.isEmpty()) {
        const QList<QSslCertificate> cas = bundle_certificates(bundle);
        if (cas.isEmpty())
            throw QuillmereError(QStringLiteral("SSL_CERT_FILE holds no readable certificate: %1").arg(bundle));
        config.setCaCertificates(cas);
    }
    return config;
}

void check_key_fits_header(const QString& api_key)
{
    const bool unsafe = std::any_of(api_key.begin(), api_key.end(), [](QChar c) {
        return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f;
    });
    if (unsafe)
        throw QuillmereError(QStringLiteral("GEMINI_API_KEY holds a line break or another control character, so it "
                                            "cannot be sent: enter the key again in \"\u2699\uFE0F Settings\"."));
}

HttpAnswer exchange(const QUrl& url, const QString& api_key, const QString& ca_bundle_path,
                    const std::optional<QByteArray>& post_body, const TransportLimits& limits)
{
    check_key_fits_header(api_key);

    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), api_key.toUtf8());
    if (post_body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // HTTP/2 has no reason phrase, which the error text quotes.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is an answer other than 200, not a second trip for the key.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(limits.timeout_ms);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(gemini_ssl_configuration(ca_bundle_path));

    // On the program's network thread, whose connections outlive the request.
    // The answer is watched as it arrives, so a huge one is never held whole:
    // a declared length past the cap ends the attempt before the body, a body
    // past it at the chunk that crosses it. The transfer time-out notices only
    // silence; a peer that trickles is stopped by the overall deadline.
    QVariant status;
    HttpAnswer answer;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString error_string;
    bool too_large = false;
    bool past_deadline = false;
    run_network_request(
        [&](QNetworkAccessManager& manager) {
            QNetworkReply* reply = post_body ? manager.post(request, *post_body) : manager.get(request);
            const auto check_size = [&, reply](qint64 received, qint64 total) {
                if (!too_large && (received > limits.max_answer_bytes || total > limits.max_answer_bytes)) {
                    too_large = true;
                    reply->abort();
                }
            };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check_size] {
                check_size(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
            });
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check_size);
            auto* deadline = new QTimer(reply); // goes with the reply
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, reply, [&past_deadline, reply] {
                if (reply->isFinished())
                    return; // answered; only not deleted yet
                past_deadline = true;
                reply->abort();
            });
            deadline->start(limits.deadline_ms);
            return reply;
        },
        [&](QNetworkReply& reply) {
            status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            answer.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            answer.body = too_large ? QByteArray() : reply.readAll();
            error = reply.error();
            error_string = reply.errorString();
        });

    // One arg() pass where the address is quoted: it may itself hold "%2".
    if (too_large)
        throw QuillmereError(
            QStringLiteral("The answer from %1 is larger than %2 MiB; it was not read.")
                .arg(url.toString(QUrl::RemoveQuery), QString::number(limits.max_answer_bytes / 1048576.0)));
    if (past_deadline)
        throw QuillmereError(QStringLiteral("No complete answer from %1 within %2 seconds.")
                                 .arg(url.toString(QUrl::RemoveQuery), QString::number(limits.deadline_ms / 1000.0)));
    if (status.isValid() && status.toInt() != 200) {
        answer.status = status.toInt();
        return answer;
    }
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        // One arg() pass: the address may itself hold "%2" (percent-encoding).
        throw QuillmereError(QStringLiteral("No answer from %1 within %2 seconds.")
                                 .arg(url.toString(QUrl::RemoveQuery), QString::number(limits.timeout_ms / 1000.0)));
    if (error != QNetworkReply::NoError)
        throw QuillmereError(QStringLiteral("%1 (%2)").arg(error_string, url.toString()));
    answer.status = 200;
    return answer;
}
