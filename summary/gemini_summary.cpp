#include "summary/gemini_summary.h"

#include "core/error.h"
#include "core/network_thread.h"
#include "core/user_texts.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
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

QSslConfiguration ssl_configuration(const QString& bundle)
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

// What one summary prepares once and both attempts share.
struct GeminiCall {
    QString api_key;
    QUrl base_url;
    QString ca_bundle_path;
    QByteArray body;
    int timeout_ms = kGeminiTimeoutMs;
    int deadline_ms = kGeminiDeadlineMs;
    qint64 max_answer_bytes = kGeminiMaxAnswerBytes;
};

QString attempt(const GeminiCall& call, const QString& model_name)
{
    const QUrl url = model_url(call.base_url, model_name, call.api_key);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // HTTP/2 has no reason phrase, which the error text quotes.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is an answer other than 200, not a second trip for the key.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(call.timeout_ms);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(ssl_configuration(call.ca_bundle_path));

    // On the program's network thread, whose connections outlive the request.
    // The answer is watched as it arrives, so a huge one is never held whole:
    // a declared length past the cap ends the attempt before the body, a body
    // past it at the chunk that crosses it. The transfer time-out notices only
    // silence; a peer that trickles is stopped by the overall deadline.
    QVariant status;
    QByteArray reason, body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString error_string;
    bool too_large = false;
    bool past_deadline = false;
    run_network_request(
        [&](QNetworkAccessManager& manager) {
            QNetworkReply* reply = manager.post(request, call.body);
            const auto check_size = [&, reply](qint64 received, qint64 total) {
                if (!too_large && (received > call.max_answer_bytes || total > call.max_answer_bytes)) {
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
            deadline->start(call.deadline_ms);
            return reply;
        },
        [&](QNetworkReply& reply) {
            status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            body = too_large ? QByteArray() : reply.readAll();
            error = reply.error();
            error_string = reply.errorString();
        });

    // One arg() pass where the address is quoted: it may itself hold "%2".
    if (too_large)
        throw QuillmereError(
            QStringLiteral("The answer from %1 is larger than %2 MiB; it was not read.")
                .arg(url.toString(QUrl::RemoveQuery), QString::number(call.max_answer_bytes / 1048576.0)));
    if (past_deadline)
        throw QuillmereError(QStringLiteral("No complete answer from %1 within %2 seconds.")
                                 .arg(url.toString(QUrl::RemoveQuery), QString::number(call.deadline_ms / 1000.0)));
    if (status.isValid() && status.toInt() != 200)
        throw QuillmereError(bounded_status_error_text(status.toInt(), reason, body, call.api_key));
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        // One arg() pass: the address may itself hold "%2" (percent-encoding).
        throw QuillmereError(QStringLiteral("No answer from %1 within %2 seconds.")
                                 .arg(url.toString(QUrl::RemoveQuery), QString::number(call.timeout_ms / 1000.0)));
    if (error != QNetworkReply::NoError)
        throw QuillmereError(QStringLiteral("%1 (%2)").arg(error_string, url.toString()));
    return extract_answer_text(body);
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
        open_connection_ahead(base, https ? ssl_configuration(settings.ca_bundle_path) : QSslConfiguration());
    } catch (const std::exception&) {
        // A bad address or bundle: the request reports it.
    }
}

QString summarize_image(const QString& image_path, const SummarySettings& settings)
{
    // Blanks only is a key and is sent.
    if (settings.api_key.isEmpty())
        throw QuillmereError(user_text::kApiKeyMissing);

    GeminiCall call;
    call.api_key = settings.api_key;
    call.base_url = gemini_base_url(settings.base_url);
    call.ca_bundle_path = settings.ca_bundle_path;
    call.timeout_ms = settings.timeout_ms;
    call.deadline_ms = settings.deadline_ms;
    call.max_answer_bytes = settings.max_answer_bytes;
    {
        QFile file(image_path);
        if (!file.open(QIODevice::ReadOnly))
            throw QuillmereError(QStringLiteral("Cannot open %1: %2").arg(image_path, file.errorString()));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw QuillmereError(QStringLiteral("Cannot read %1: %2").arg(image_path, file.errorString()));
        call.body = build_request_body(bytes);
    } // the image's bytes are freed before anything is sent

    QString flash_error;
    try {
        return call_model(call, settings.first_model);
    } catch (const QuillmereError& e) {
        flash_error = e.message();
    }
    const QByteArray line = QStringLiteral("→ %1 failed: %2. Trying %3…\n")
                                .arg(settings.first_model, flash_error, settings.fallback_model)
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout); // standard output may be a pipe

    try {
        return call_model(call, settings.fallback_model);
    } catch (const QuillmereError& e) {
        throw QuillmereError(
            QStringLiteral("Both models failed.\nFlash-error: %1\nPro-error: %2").arg(flash_error, e.message()));
    }
}
