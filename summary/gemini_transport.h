#pragma once

// One HTTPS exchange with the Gemini API on the program's network thread,
// bounded in size and time, read whole or as server-sent events; shared by
// the explanation's requests and the model list. Nothing waits for it: its
// pieces of text and its end are reported on the network thread.

#include "summary/streamed_answer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class NetworkCall;
class QSslConfiguration;

struct TransportLimits {
    int timeout_ms = 0; // while nothing arrives
    int deadline_ms = 0; // from sending to the whole answer
    qint64 max_answer_bytes = 0; // an answer past it is not read on
};

// How the body of a 200 answer is read.
enum class BodyReading {
    Whole, // held until the answer has ended
    Events, // an event stream read piece by piece as it arrives; any other body whole
};

struct ExchangeRequest {
    QUrl url;
    QString api_key; // in the x-goog-api-key header, never in the address
    QString ca_bundle_path; // empty: the system's CAs
    std::optional<QByteArray> post_body; // POSTed as JSON; none: a GET
    TransportLimits limits;
    BodyReading reading = BodyReading::Whole;
};

struct ExchangeEnd {
    // Why there is no answer to read (the connection failed, a limit was
    // passed before any text), in full, the key not yet masked; empty when
    // there is one.
    QString failure;
    int status = 0;
    QByteArray reason;
    // Any answer but a 200 event stream: its body (a 200 that came whole as
    // JSON, from a server that ignores alt=sse, included).
    QByteArray body;
    // A 200 event stream, read into `answer`; a failure after the first
    // piece cuts it with a short reason instead of failing the exchange.
    bool streamed = false;
    StreamedAnswer answer;
};

// Peer verification on; the CAs of the PEM bundle at `bundle` replace the
// system's when it is set. Throws QuillmereError when the bundle holds none.
QSslConfiguration gemini_ssl_configuration(const QString& bundle);

// Any shape of key is sent as it is, but a line break or another control
// character would end the header and start another: throws QuillmereError
// (without the key) for such a key.
void check_key_fits_header(const QString& api_key);

// Sends `request` without following redirects (a redirect is an answer, not
// a second trip for the key). Returns at once. Each piece of text of an event
// stream goes to `on_text` as it arrives, then `on_end` runs once with how it
// ended (a key that cannot go into a header or a bundle without CAs too);
// both on the network thread, where they must hand over and not wait.
// Aborting the call ends it with a failure.
std::shared_ptr<NetworkCall> start_exchange(const ExchangeRequest& request,
                                            std::function<void(const QString&)> on_text,
                                            std::function<void(ExchangeEnd)> on_end);
