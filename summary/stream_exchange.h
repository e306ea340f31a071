#pragma once

// One streamed request (streamGenerateContent with alt=sse) on the program's
// network thread, bounded like every exchange: the text is handed on piece by
// piece as it arrives.

#include "summary/gemini_transport.h"
#include "summary/streamed_answer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

struct StreamOutcome {
    int status = 0;
    QByteArray reason;
    // An answer other than 200, or a 200 that came whole as JSON instead of
    // as a stream (a proxy or server that ignores alt=sse): its body.
    QByteArray body;
    bool whole = false;
    // A 200 stream as read; a failure of the connection or a limit after the
    // first piece cuts it with the reason.
    StreamedAnswer answer;
};

// {base}/v1beta/models/{model}:streamGenerateContent?alt=sse; the key goes in
// the request's header, never in the address.
QUrl stream_url(const QUrl& base, const QString& model_name);

// POSTs `body` to `url` with the key in the x-goog-api-key header. Each piece
// of text is given to `on_text` on the network thread as it arrives (hand it
// over from there; do not block). Blocks the calling thread until the answer
// has ended. Throws QuillmereError, not yet masked, when the connection fails
// or a limit is passed before any text arrived.
StreamOutcome stream_exchange(const QUrl& url, const QString& api_key, const QString& ca_bundle_path,
                              const QByteArray& body, const TransportLimits& limits,
                              const std::function<void(const QString&)>& on_text);
