#include "tests/support/gemini_mock.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the service says to a request without a usable key.
constexpr const char* kKeyRefused = R"({
  "error": {
    "code": 400,
    "message": "API key not valid. Please pass a valid API key.",
    "status": "INVALID_ARGUMENT",
    "details": [
      {
        "@type": "type.googleapis.com/google.rpc.ErrorInfo",
        "reason": "API_KEY_INVALID",
        "domain": "googleapis.com"
      }
    ]
  }
}
)";

// The path of a request target, without its query.
QByteArray path_of(const QByteArray& target)
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

// What the stream method sends for `answer`.
MockAnswer as_stream(MockAnswer answer)
{
    if (!answer.pieces.isEmpty() || answer.status != 200)
        return answer;
    const QJsonDocument json = QJsonDocument::fromJson(answer.body);
    if (json.isObject())
        answer.pieces = {"data: " + json.toJson(QJsonDocument::Compact) + "\r\n\r\n"};
    return answer;
}

} // namespace

QByteArray MockRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString MockRequest::model() const
{
    const QByteArray path = path_of(target);
    const QByteArray prefix = "/v1beta/models/";
    const qsizetype start = path.indexOf(prefix);
    const qsizetype end = path.lastIndexOf(':');
    if (start < 0 || end < start + prefix.size())
        return {};
    return QString::fromUtf8(path.mid(start + prefix.size(), end - start - prefix.size()));
}

bool MockRequest::is_stream() const
{
    return path_of(target).endsWith(":streamGenerateContent");
}

bool MockRequest::is_model_list() const
{
    return method == "GET" && path_of(target).endsWith("/v1beta/models");
}

QString MockRequest::query_item(const QString& name) const
{
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return {};
    return QUrlQuery(QString::fromLatin1(target.mid(mark + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

class GeminiMockWorker : public QObject {
    struct Connection {
        QByteArray head; // until the blank line
        bool head_done = false;
        qint64 content_length = 0;
        MockRequest request;
    };

public:
    explicit GeminiMockWorker(GeminiMock* owner)
        : owner_(owner)
    {
    }

    void start(const TestCertificates& certs)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The leaf, then any intermediate: the chain a client needs to reach the CA.
        config.setLocalCertificateChain(QSslCertificate::fromData(read_file(certs.cert_file), QSsl::Pem));
        config.setPrivateKey(QSslKey(read_file(certs.key_file), QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_ = new QSslServer(this);
        server_->setSslConfiguration(config);
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &GeminiMockWorker::accept);
        QMutexLocker lock(&owner_->mutex_);
        if (config.localCertificate().isNull() || config.privateKey().isNull()) {
            owner_->error_ = QStringLiteral("cannot load the server certificate or key");
        } else if (!server_->listen(QHostAddress::LocalHost, 0)) {
            owner_->error_ = server_->errorString();
        } else {
            owner_->port_ = server_->serverPort();
        }
    }

    void stop_listening() { server_->close(); }

    void close_idle_connections()
    {
        for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
            if (!busy_.contains(socket))
                socket->disconnectFromHost();
        }
    }

    void release()
    {
        const auto held = std::exchange(held_, {});
        for (Held h : held) {
            if (!h.socket)
                continue;
            if (h.piece < 0) {
                send(h.socket, h.answer, h.index);
            } else {
                h.answer.hold_from = -1;
                send_piece(h.socket, h.answer, h.index, h.piece, h.keep_alive);
            }
        }
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            {
                QMutexLocker lock(&owner_->mutex_);
                ++owner_->handshakes_;
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] {
                connections_.remove(socket);
                busy_.remove(socket);
            });
            read(socket);
        }
    }

    void read(QTcpSocket* socket)
    {
        Connection& c = connections_[socket];
        busy_.insert(socket);
        if (!c.head_done) {
            c.head += socket->readAll();
            const qsizetype end = c.head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray rest = c.head.mid(end + 4);
            const QList<QByteArray> lines = c.head.left(end).split('\n');
            const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
            c.request.method = request_line.value(0);
            c.request.target = request_line.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    c.request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            c.content_length = c.request.header("Content-Length").toLongLong();
            c.head_done = true;
            c.head.clear();
            take_body(c, rest);
        }
        take_body(c, socket->readAll());
        if (c.request.body_size < c.content_length)
            return;
        c.request.complete_at_ns = steady_now_ns();

        MockAnswer answer{404, "Not Found", "no answer scripted for this model"};
        qsizetype index;
        {
            QMutexLocker lock(&owner_->mutex_);
            index = owner_->requests_.size();
            owner_->requests_.append(c.request);
            const QByteArray& key = owner_->expected_key_;
            const QByteArray decoded_target = QByteArray::fromPercentEncoding(c.request.target);
            if (c.request.target.contains("key=") || (!key.isEmpty() && decoded_target.contains(key))) {
                ++owner_->key_leaks_;
                answer = {400, "Bad Request", "the address carries a key"};
            } else if (!key.isEmpty() && c.request.header("x-goog-api-key") != key) {
                answer = {400, "Bad Request", kKeyRefused};
            } else if (c.request.is_model_list()) {
                answer = owner_->list_pages_.value(c.request.query_item(QStringLiteral("pageToken")), answer);
            } else if (c.request.is_stream() && !owner_->streaming_) {
                answer = {404, "Not Found", "no such method"};
            } else if (owner_->thinking_refusals_.contains(c.request.model())
                       && c.request.body.contains("thinkingConfig")) {
                answer = owner_->thinking_refusals_.value(c.request.model());
            } else if (const auto scripted = owner_->answers_.find(c.request.model());
                       scripted != owner_->answers_.end() && !scripted->isEmpty()) {
                const int n = owner_->answered_[c.request.model()]++;
                answer = scripted->at(std::min<qsizetype>(n, scripted->size() - 1));
            }
            if (c.request.is_stream() && owner_->streaming_)
                answer = as_stream(answer);
        }
        connections_.remove(socket);
        if (answer.hold) {
            held_.append({socket, answer, index});
        } else if (answer.delay_ms > 0) {
            QTimer::singleShot(answer.delay_ms, Qt::PreciseTimer, this,
                               [this, s = QPointer<QTcpSocket>(socket), answer, index] {
                                   if (s)
                                       send(s, answer, index);
                               });
        } else {
            send(socket, answer, index);
        }
    }

    void take_body(Connection& c, const QByteArray& bytes)
    {
        c.request.body_size += bytes.size();
        QMutexLocker lock(&owner_->mutex_);
        if (owner_->record_bodies_)
            c.request.body += bytes;
    }

    // Answers the request recorded at `index`.
    void send(QTcpSocket* socket, const MockAnswer& answer, qsizetype index)
    {
        bool keep_alive;
        {
            QMutexLocker lock(&owner_->mutex_);
            keep_alive = owner_->keep_alive_;
        }
        if (!answer.pieces.isEmpty()) {
            // With its length known the connection may stay for the next request.
            qsizetype total = 0;
            for (const QByteArray& piece : answer.pieces)
                total += piece.size();
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                + QByteArray::number(total) + "\r\n" + (keep_alive && answer.drip_ms == 0 ? "" : "Connection: close\r\n")
                + "\r\n";
            if (answer.drip_ms > 0) {
                drip(socket, head + answer.pieces.join(), answer.drip_ms);
                return;
            }
            socket->write(head);
            send_piece(socket, answer, index, 0, keep_alive);
            return;
        }
        // Without a length, or dripping, the body ends when the connection does.
        keep_alive = keep_alive && !answer.unknown_length && answer.drip_ms == 0;
        const QByteArray length =
            answer.unknown_length ? QByteArray() : "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        const QByteArray message = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason
            + "\r\n"
              "Content-Type: application/json; charset=UTF-8\r\n"
            + length + (keep_alive ? "" : "Connection: close\r\n") + "\r\n" + answer.body;
        if (answer.drip_ms > 0) {
            drip(socket, message, answer.drip_ms);
            return;
        }
        socket->write(message);
        socket->flush(); // into the kernel now, so that the time below is when it left
        {
            QMutexLocker lock(&owner_->mutex_);
            owner_->requests_[index].answered_at_ns = steady_now_ns();
        }
        busy_.remove(socket);
        if (!keep_alive)
            socket->disconnectFromHost(); // after the pending bytes are written
    }

    // The stream's pieces from `piece` on; the connection closes after the last.
    void send_piece(QPointer<QTcpSocket> socket, const MockAnswer& answer, qsizetype index, qsizetype piece,
                    bool keep_alive)
    {
        if (!socket)
            return;
        if (piece >= answer.pieces.size()) {
            busy_.remove(socket);
            if (!keep_alive)
                socket->disconnectFromHost();
            return;
        }
        if (piece == answer.hold_from) {
            held_.append({socket, answer, index, piece, keep_alive});
            return;
        }
        socket->write(answer.pieces[piece]);
        socket->flush();
        if (piece == 0) {
            QMutexLocker lock(&owner_->mutex_);
            owner_->requests_[index].answered_at_ns = steady_now_ns();
        }
        if (answer.piece_interval_ms > 0)
            QTimer::singleShot(answer.piece_interval_ms, Qt::PreciseTimer, this,
                               [this, socket, answer, index, piece, keep_alive] {
                                   send_piece(socket, answer, index, piece + 1, keep_alive);
                               });
        else
            send_piece(socket, answer, index, piece + 1, keep_alive);
    }

    // One byte per tick until the message is out or the peer has gone.
    void drip(QTcpSocket* socket, const QByteArray& message, int interval_ms)
    {
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, message, sent] {
            if (*sent >= message.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(message.mid((*sent)++, 1));
            socket->flush();
        });
        timer->start(interval_ms);
    }

    GeminiMock* owner_;
    QSslServer* server_ = nullptr;
    QHash<QTcpSocket*, Connection> connections_;
    QSet<QTcpSocket*> busy_; // between the first byte of a request and its answer
    struct Held {
        QPointer<QTcpSocket> socket;
        MockAnswer answer;
        qsizetype index; // of its request
        qsizetype piece = -1; // the stream's next piece; -1: the whole answer
        bool keep_alive = false;
    };
    QList<Held> held_;
};

GeminiMock::GeminiMock(const TestCertificates& certs)
{
    worker_ = new GeminiMockWorker(this);
    worker_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        worker_, [this, certs] { worker_->start(certs); }, Qt::BlockingQueuedConnection);
}

GeminiMock::~GeminiMock()
{
    QMetaObject::invokeMethod(
        worker_, [this] { delete worker_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool GeminiMock::is_listening() const
{
    QMutexLocker lock(&mutex_);
    return port_ != 0 && error_.isEmpty();
}

QString GeminiMock::error() const
{
    QMutexLocker lock(&mutex_);
    return error_;
}

QString GeminiMock::base_url() const
{
    QMutexLocker lock(&mutex_);
    return QStringLiteral("https://127.0.0.1:%1").arg(port_);
}

void GeminiMock::set_answer(const QString& model, const MockAnswer& answer)
{
    set_answers(model, {answer});
}

void GeminiMock::set_answers(const QString& model, const QList<MockAnswer>& answers)
{
    QMutexLocker lock(&mutex_);
    answers_.insert(model, answers);
    answered_.remove(model);
}

void GeminiMock::set_expected_key(const QByteArray& key)
{
    QMutexLocker lock(&mutex_);
    expected_key_ = key;
}

int GeminiMock::key_leaks() const
{
    QMutexLocker lock(&mutex_);
    return key_leaks_;
}

void GeminiMock::set_list_page(const QString& page_token, const MockAnswer& answer)
{
    QMutexLocker lock(&mutex_);
    list_pages_.insert(page_token, answer);
}

void GeminiMock::set_record_bodies(bool record)
{
    QMutexLocker lock(&mutex_);
    record_bodies_ = record;
}

void GeminiMock::set_keep_alive(bool keep)
{
    QMutexLocker lock(&mutex_);
    keep_alive_ = keep;
}

void GeminiMock::set_thinking_refusal(const QString& model, const MockAnswer& refusal)
{
    QMutexLocker lock(&mutex_);
    thinking_refusals_.insert(model, refusal);
}

void GeminiMock::set_streaming(bool streaming)
{
    QMutexLocker lock(&mutex_);
    streaming_ = streaming;
}

void GeminiMock::close_idle_connections()
{
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->close_idle_connections(); }, Qt::BlockingQueuedConnection);
}

void GeminiMock::stop_listening()
{
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->stop_listening(); }, Qt::BlockingQueuedConnection);
}

void GeminiMock::release()
{
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->release(); }, Qt::BlockingQueuedConnection);
}

QList<MockRequest> GeminiMock::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

int GeminiMock::request_count() const
{
    QMutexLocker lock(&mutex_);
    return int(requests_.size());
}

int GeminiMock::handshake_count() const
{
    QMutexLocker lock(&mutex_);
    return handshakes_;
}

MockAnswer text_answer(const QByteArray& json_text)
{
    return {200, "OK",
            R"({"candidates":[{"content":{"parts":[{"text":")" + json_text
                + R"("}],"role":"model"},"finishReason":"STOP","index":0}]})"};
}

QList<QByteArray> stream_pieces(const QList<QByteArray>& json_texts)
{
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < json_texts.size(); ++i) {
        const QByteArray finish = i + 1 == json_texts.size() ? R"(,"finishReason":"STOP")" : "";
        pieces << R"(data: {"candidates":[{"content":{"parts":[{"text":")" + json_texts[i]
                + R"("}],"role":"model"})" + finish + R"(,"index":0}],"modelVersion":"gemini-3.6-flash"})" + "\r\n\r\n";
    }
    return pieces;
}
