#include "summary/gemini_summary.h"

#include "app/error.h"
#include "settings/api_key.h"
#include "summary/gemini_request.h"

#include <QEventLoop>
#include <QDateTime>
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

const QString kFlash = QStringLiteral("gemini-2.5-flash");
const QString kPro = QStringLiteral("gemini-2.5-pro");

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

QSslConfiguration ssl_configuration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Qt does not read SSL_CERT_FILE by itself; when set it replaces the system store.
    const QString bundle = qEnvironmentVariable("SSL_CERT_FILE");
    if (!bundle.isEmpty()) {
        const QList<QSslCertificate> cas = bundle_certificates(bundle);
        if (cas.isEmpty())
            throw QuillmereError(QStringLiteral("SSL_CERT_FILE holds no readable certificate: %1").arg(bundle));
        config.setCaCertificates(cas);
    }
    return config;
}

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
        request.setSslConfiguration(ssl_configuration());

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
        throw QuillmereError(status_error_text(status.toInt(), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), body));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        // One arg() pass: the address may itself hold "%2" (percent-encoding).
        throw QuillmereError(QStringLiteral("No answer from %1 within %2 seconds.")
                                 .arg(url.toString(QUrl::RemoveQuery), QString::number(call.timeout_ms / 1000.0)));
    if (reply->error() != QNetworkReply::NoError)
        throw QuillmereError(QStringLiteral("%1 (%2)").arg(reply->errorString(), url.toString()));
    return extract_answer_text(body);
}

} // namespace

void prepare_gemini_transport()
{
    try {
        ssl_configuration();
    } catch (const QuillmereError&) {
        // The request reports it.
    }
}

QString GeminiCall::call_model(const QString& model_name) const
{
    try {
        return attempt(*this, model_name);
    } catch (const std::exception& e) {
        throw QuillmereError(mask_key(QString::fromUtf8(e.what()), api_key));
    }
}

QString summarize_with_gemini_modern(const QString& image_path, int timeout_ms)
{
    // Read once, not trimmed: blanks only is a key and is sent.
    const std::optional<std::string> key = read_api_key();
    if (!key || key->empty())
        throw QuillmereError("GEMINI_API_KEY ontbreekt in .env");

    GeminiCall call;
    call.api_key = QString::fromStdString(*key);
    call.base_url = gemini_base_url(qEnvironmentVariable("GOOGLE_GEMINI_BASE_URL"));
    call.timeout_ms = timeout_ms;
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
        return call.call_model(kFlash);
    } catch (const QuillmereError& e) {
        flash_error = e.message();
    }
    const QByteArray line = QStringLiteral("→ %1 failed: %2. Trying %3…\n").arg(kFlash, flash_error, kPro).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout); // standard output may be a pipe

    try {
        return call.call_model(kPro);
    } catch (const QuillmereError& e) {
        throw QuillmereError(QStringLiteral("Both models failed.\nFlash-error: %1\nPro-error: %2").arg(flash_error, e.message()));
    }
}
