#include "summary/gemini_summary.h"

#include "core/error.h"
#include "core/user_texts.h"
#include "summary/gemini_request.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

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

QSslConfiguration ssl_configuration(const QString& bundle)
{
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

    // Created and destroyed on this thread, so the UI thread is never involved.
    QNetworkAccessManager manager;
    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(manager.post(request, call.body));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    if (status.isValid() && status.toInt() != 200)
        throw QuillmereError(status_error_text(
            status.toInt(), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), body));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        // One arg() pass: the address may itself hold "%2" (percent-encoding).
        throw QuillmereError(QStringLiteral("No answer from %1 within %2 seconds.")
                                 .arg(url.toString(QUrl::RemoveQuery), QString::number(call.timeout_ms / 1000.0)));
    if (reply->error() != QNetworkReply::NoError)
        throw QuillmereError(QStringLiteral("%1 (%2)").arg(reply->errorString(), url.toString()));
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

void prepare_summary_transport(const QString& ca_bundle_path) noexcept
{
    try {
        ssl_configuration(ca_bundle_path);
    } catch (const std::exception&) {
        // An unreadable bundle: the request reports it.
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
