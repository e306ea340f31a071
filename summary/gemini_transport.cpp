#include "summary/gemini_transport.h"

#include "core/error.h"
#include "core/network_thread.h"
#include "summary/sse_parser.h"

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

namespace {

// One exchange's bookkeeping, on the network thread only.
struct ExchangeState {
    ExchangeRequest request;
    std::function<void(const QString&)> on_text;
    std::function<void(ExchangeEnd)> on_end;
    SseParser parser;
    ExchangeEnd end;
    bool events = false; // a 200 with an event stream: read as it comes
    bool too_large = false;
    bool past_deadline = false;

    void read_events(QNetworkReply& reply)
    {
        for (const SseEvent& event : parser.feed(reply.readAll())) {
            const QString piece = end.answer.take(event.data);
            if (!piece.isEmpty())
                on_text(piece);
        }
    }

    // The reply has finished: what it says, with the failure in full when
    // nothing was read, or as the cut of text already read.
    void finish(QNetworkReply& reply)
    {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        end.status = status.isValid() ? status.toInt() : 0;
        end.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        if (!too_large) {
            if (events)
                read_events(reply);
            else
                end.body = reply.readAll();
        }
        const QNetworkReply::NetworkError error = reply.error();
        // One arg() pass where the address is quoted: it may itself hold "%2".
        const QString address = request.url.toString(QUrl::RemoveQuery);
        const TransportLimits& limits = request.limits;
        QString cut_reason;
        if (too_large) {
            end.failure = QStringLiteral("The answer from %1 is larger than %2 MiB; it was not read.")
                              .arg(address, QString::number(limits.max_answer_bytes / 1048576.0));
            cut_reason = QStringLiteral("the answer grew too large");
        } else if (past_deadline) {
            end.failure = QStringLiteral("No complete answer from %1 within %2 seconds.")
                              .arg(address, QString::number(limits.deadline_ms / 1000.0));
            cut_reason = QStringLiteral("no complete answer within %1 s").arg(limits.deadline_ms / 1000.0);
        } else if (error != QNetworkReply::NoError && end.status != 0 && end.status != 200 && !events) {
            // An answer with its status came whole: it stands.
        } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            end.failure = QStringLiteral("No answer from %1 within %2 seconds.")
                              .arg(address, QString::number(limits.timeout_ms / 1000.0));
            cut_reason = QStringLiteral("nothing more arrived for %1 s").arg(limits.timeout_ms / 1000.0);
        } else if (error != QNetworkReply::NoError) {
            end.failure = QStringLiteral("%1 (%2)").arg(reply.errorString(), address);
            cut_reason = QStringLiteral("the connection failed");
        }
        if (!events)
            return;
        // A stream that has shown text, or said how it ended, is an answer.
        if (!end.failure.isEmpty()) {
            if (end.answer.text().isEmpty() && !end.answer.ended())
                return;
            end.answer.stop(cut_reason);
            end.failure.clear();
        }
        end.streamed = true;
        end.status = 200;
        parser.finish();
        end.answer.end();
    }
};

QNetworkReply* send(ExchangeState& state, QNetworkAccessManager& manager)
{
    const ExchangeRequest& r = state.request;
    check_key_fits_header(r.api_key);
    QNetworkRequest request(r.url);
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), r.api_key.toUtf8());
    if (r.post_body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (r.reading == BodyReading::Events)
        request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    // HTTP/2 has no reason phrase, which the error text quotes.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is an answer other than 200, not a second trip for the key.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Silence only; the deadline below bounds the whole.
    request.setTransferTimeout(r.limits.timeout_ms);
    if (r.url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(gemini_ssl_configuration(r.ca_bundle_path));
    return r.post_body ? manager.post(request, *r.post_body) : manager.get(request);
}

} // namespace

std::shared_ptr<NetworkCall> start_exchange(const ExchangeRequest& request,
                                            std::function<void(const QString&)> on_text,
                                            std::function<void(ExchangeEnd)> on_end)
{
    auto state = std::make_shared<ExchangeState>();
    state->request = request;
    state->on_text = std::move(on_text);
    state->on_end = std::move(on_end);
    // The answer is watched as it arrives, so a huge one is never held whole:
    // a declared length past the cap ends the exchange before the body, a body
    // past it at the chunk that crosses it. The transfer time-out notices only
    // silence; a peer that trickles is stopped by the overall deadline.
    return start_network_request(
        [state](QNetworkAccessManager& manager) {
            QNetworkReply* reply = send(*state, manager);
            const qint64 cap = state->request.limits.max_answer_bytes;
            const auto check_size = [state, reply, cap](qint64 received, qint64 total) {
                if (!state->too_large && (received > cap || total > cap)) {
                    state->too_large = true;
                    reply->abort();
                }
            };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply, check_size] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
                state->events = state->request.reading == BodyReading::Events && status == 200
                    && type.trimmed().toLower().startsWith("text/event-stream");
                check_size(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
            });
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check_size);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply] {
                if (state->events && !state->too_large)
                    state->read_events(*reply);
            });
            auto* deadline = new QTimer(reply); // goes with the reply
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, reply, [state, reply] {
                if (reply->isFinished())
                    return; // answered; only not deleted yet
                state->past_deadline = true;
                reply->abort();
            });
            deadline->start(state->request.limits.deadline_ms);
            return reply;
        },
        [state](QNetworkReply& reply) {
            state->finish(reply);
            state->on_end(std::move(state->end));
        },
        [state](const QString& failure) {
            ExchangeEnd end;
            end.failure = failure;
            state->on_end(std::move(end));
        });
}
