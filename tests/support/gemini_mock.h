#pragma once

// A local HTTPS stand-in for the Gemini API. It runs in its own thread, so it
// answers while the test's thread blocks in a request. It records every
// request and answers each model with a scripted status, reason and body; an
// answer can be held back until released, and the server can stop listening so
// that connections are refused. Like the service it answers only under
// /v1beta/, and it watches where the key travels: an address that carries one
// is counted as a leak and refused, and with an expected key set, a request
// without it in the x-goog-api-key header is refused as the service does.

#include "tests/support/test_certificates.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>

struct MockAnswer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    bool hold = false; // sent only on release()
    int delay_ms = 0; // sent this long after the request is in
    // A slow or endless peer: the answer goes out one byte every drip_ms.
    int drip_ms = 0;
    // No Content-Length: the body ends when the connection closes.
    bool unknown_length = false;
    // Asked with streamGenerateContent: the event stream's bytes in these
    // pieces, one every piece_interval_ms, those from hold_from on only after
    // release(). Left empty, a 200 answer's JSON goes out as one event and any
    // other answer as it is.
    QList<QByteArray> pieces = {};
    int piece_interval_ms = 0;
    int hold_from = -1;
};

// The pieces of an event stream, one event per text, the last with
// finishReason STOP (texts already escaped for a JSON string).
QList<QByteArray> stream_pieces(const QList<QByteArray>& json_texts);

// A 200 answer whose one candidate holds one part with `json_text` (already
// escaped for a JSON string), shaped as the service sends it.
MockAnswer text_answer(const QByteArray& json_text);

struct MockRequest {
    QByteArray method;
    QByteArray target; // path and query, as received
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // empty when bodies are not recorded
    qint64 body_size = 0;
    // For timing the road, in std::chrono::steady_clock nanoseconds: when the
    // whole request was in, and when its answer was handed to the socket (0
    // while it is held back or none was sent).
    qint64 complete_at_ns = 0;
    qint64 answered_at_ns = 0;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    QString model() const; // from /v1beta/models/{model}:generateContent or :streamGenerateContent
    bool is_stream() const; // :streamGenerateContent
    bool is_model_list() const; // GET /v1beta/models
    QString query_item(const QString& name) const; // decoded; empty when absent
};

class GeminiMockWorker;

class GeminiMock {
public:
    // Listens on 127.0.0.1 on a free port with the server certificate of `certs`.
    explicit GeminiMock(const TestCertificates& certs);
    ~GeminiMock();
    GeminiMock(const GeminiMock&) = delete;
    GeminiMock& operator=(const GeminiMock&) = delete;

    bool is_listening() const;
    QString error() const;
    QString base_url() const; // https://127.0.0.1:{port}

    // A model without a scripted answer gets 404.
    void set_answer(const QString& model, const MockAnswer& answer);
    // The model's requests get these answers in turn; the last one repeats.
    void set_answers(const QString& model, const QList<MockAnswer>& answers);
    // From now on every request must carry `key` in x-goog-api-key; one
    // that does not is answered 400 API_KEY_INVALID.
    void set_expected_key(const QByteArray& key);
    // Requests whose address carried a key: a "key" query item, or the
    // expected key in any form. Each was refused with 400.
    int key_leaks() const;
    // The page of the model list asked with `page_token` (empty: the first);
    // one not scripted gets 404.
    void set_list_page(const QString& page_token, const MockAnswer& answer);
    // Off for large bodies: only their size is kept.
    void set_record_bodies(bool record);
    // Answers leave the connection open for the next request, as the service
    // does; off (the default), each answer closes it.
    void set_keep_alive(bool keep);
    // Closes every connection that waits for a request, as a server does with
    // idle ones.
    void close_idle_connections();
    // A request to `model` that carries a thinking setting gets `refusal`, as
    // the service answers a setting the model does not take.
    void set_thinking_refusal(const QString& model, const MockAnswer& refusal);
    // Off: the stream method is unknown (404 without the service's error), as
    // on a server that only answers whole.
    void set_streaming(bool streaming);
    // Closes the listening socket: further connections are refused.
    void stop_listening();
    void release();

    QList<MockRequest> requests() const;
    int request_count() const;
    // TLS handshakes completed, one per connection.
    int handshake_count() const;

private:
    friend class GeminiMockWorker;
    mutable QMutex mutex_;
    QHash<QString, QList<MockAnswer>> answers_;
    QHash<QString, int> answered_; // requests per model so far
    QByteArray expected_key_;
    int key_leaks_ = 0;
    QHash<QString, MockAnswer> list_pages_;
    QHash<QString, MockAnswer> thinking_refusals_;
    QList<MockRequest> requests_;
    bool record_bodies_ = true;
    bool keep_alive_ = false;
    bool streaming_ = true;
    int handshakes_ = 0;
    QString error_;
    quint16 port_ = 0;

    QThread thread_;
    GeminiMockWorker* worker_ = nullptr;
};
