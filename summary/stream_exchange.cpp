/*
 * Posts one request, passes the reply through SseParser into a StreamedAnswer while it arrives,
 * and then turns what happened into an outcome or an exception. The callbacks given to
 * run_network_request() record status, flags and errors in locals of stream_exchange(), which the
 * code after that call evaluates. What a failure does depends on how far the answer got: without
 * any text it throws, after some text it only marks the answer as cut.
 */
#include "summary/stream_exchange.h"

#include "core/error.h"
#include "core/network_thread.h"
#include "summary/sse_parser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

QUrl stream_url(const QUrl& base, const QString& model_name)
{
    QUrl url = base;
    QString path = url.path();
    // A base path of "/proxy/" and one of "/proxy" both lead to "/proxy/v1beta/...", without a
    // double slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1beta/models/%1:streamGenerateContent").arg(model_name));
    url.setQuery(QStringLiteral("alt=sse"));
    return url;
}

StreamOutcome stream_exchange(const QUrl& url, const QString& api_key, const QString& ca_bundle_path,
                              const QByteArray& body, const TransportLimits& limits,
                              const std::function<void(const QString&)>& on_text)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), api_key.toUtf8());
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is not followed, so the key header is not sent on to another address; the 3xx
    // comes back as an ordinary status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Silence between pieces; the deadline below bounds the whole.
    request.setTransferTimeout(limits.timeout_ms);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(gemini_ssl_configuration(ca_bundle_path));

    StreamOutcome outcome;
    SseParser parser;
    bool streaming = false; // a 200 with an event stream: read as it comes
    bool too_large = false;
    bool past_deadline = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString error_string;

    // Runs for each readyRead and once more when the reply has finished. Events that add no text,
    // such as usage or an error, do not reach on_text.
    const auto read_events = [&](QNetworkReply& reply) {
        for (const SseEvent& event : parser.feed(reply.readAll())) {
            const QString piece = outcome.answer.take(event.data);
            if (!piece.isEmpty())
                on_text(piece);
        }
    };

    run_network_request(
        [&](QNetworkAccessManager& manager) {
            QNetworkReply* reply = manager.post(request, body);
            const auto check_size = [&, reply](qint64 received, qint64 total) {
                // Tests both the bytes received and the length announced, so an answer that
                // declares itself too large is stopped before it is read. An unknown total of -1
                // never exceeds the limit. The flag is set before abort(), because abort()
                // finishes the reply and the later code must know why.
                if (!too_large && (received > limits.max_answer_bytes || total > limits.max_answer_bytes)) {
                    too_large = true;
                    reply->abort();
                }
            };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply, check_size] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
                // Only the start of the type is compared, in lower case, so "Text/Event-Stream;
                // charset=utf-8" counts too. This is settled when the headers arrive; until then
                // readyRead leaves the data in the reply.
                streaming = status == 200 && type.trimmed().toLower().startsWith("text/event-stream");
                check_size(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
            });
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check_size);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
                if (streaming && !too_large)
                    read_events(*reply);
            });
            // As a child of the reply, the timer goes away with it and cannot fire on a deleted
            // reply.
            auto* deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, reply, [&past_deadline, reply] {
                // A reply that finished in time must not be reported as late.
                if (reply->isFinished())
                    return;
                past_deadline = true;
                reply->abort();
            });
            deadline->start(limits.deadline_ms);
            return reply;
        },
        [&](QNetworkReply& reply) {
            const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The attribute is invalid when no HTTP answer came, which gives status 0.
            outcome.status = status.isValid() ? status.toInt() : 0;
            outcome.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            error = reply.error();
            error_string = reply.errorString();
            if (too_large)
                return;
            // Reads what arrived after the last readyRead. A reply that is not a stream has been
            // left untouched until now, so its whole body is still there.
            if (streaming)
                read_events(reply);
            else
                outcome.body = reply.readAll();
        });

    // The full text when nothing was shown yet; a short reason for the mark
    // on text already shown.
    const QString address = url.toString(QUrl::RemoveQuery);
    QString failure;
    QString cut_reason;
    // The order matters: the size limit and the deadline both end in abort() and so leave
    // OperationCanceledError, which the third branch would report as silence.
    if (too_large) {
        failure = QStringLiteral("The answer from %1 is larger than %2 MiB; it was not read on.")
                      .arg(address, QString::number(limits.max_answer_bytes / 1048576.0));
        cut_reason = QStringLiteral("the answer grew too large");
    } else if (past_deadline) {
        failure = QStringLiteral("No complete answer from %1 within %2 seconds.")
                      .arg(address, QString::number(limits.deadline_ms / 1000.0));
        cut_reason = QStringLiteral("no complete answer within %1 s").arg(limits.deadline_ms / 1000.0);
    } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        failure = QStringLiteral("No answer from %1 within %2 seconds.")
                      .arg(address, QString::number(limits.timeout_ms / 1000.0));
        cut_reason = QStringLiteral("nothing more arrived for %1 s").arg(limits.timeout_ms / 1000.0);
    } else if (error != QNetworkReply::NoError && (outcome.status == 0 || streaming)) {
        failure = QStringLiteral("%1 (%2)").arg(error_string, address);
        cut_reason = QStringLiteral("the connection failed");
    }

    if (streaming) {
        outcome.status = 200;
        // An answer that has already ended is not thrown away: if the connection drops after STOP,
        // the answer stays Complete, because stop() below then does nothing.
        if (!failure.isEmpty() && outcome.answer.text().isEmpty() && !outcome.answer.ended())
            throw QuillmereError(failure);
        if (!failure.isEmpty())
            outcome.answer.stop(cut_reason);
        // An event that was never closed is dropped here; end() then cuts the answer if it is
        // still Writing.
        parser.finish();
        outcome.answer.end();
        return outcome;
    }
    if (!failure.isEmpty())
        throw QuillmereError(failure);
    // True for a 200 of another content type, whose body the caller has to read as one complete
    // answer.
    outcome.whole = outcome.status == 200;
    return outcome;
}
