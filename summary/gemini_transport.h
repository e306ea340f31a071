#pragma once

// One HTTPS exchange with the Gemini API on the program's network thread,
// bounded in size and time; shared by the summary request and the model list.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

class QSslConfiguration;

struct TransportLimits {
    int timeout_ms = 0; // while nothing arrives
    int deadline_ms = 0; // from sending to the whole answer
    qint64 max_answer_bytes = 0; // an answer past it is not read on
};

struct HttpAnswer {
    int status = 0;
    QByteArray reason;
    QByteArray body;
};

// Peer verification on; the CAs of the PEM bundle at `bundle` replace the
// system's when it is set. Throws QuillmereError when the bundle holds none.
QSslConfiguration gemini_ssl_configuration(const QString& bundle);

// Any shape of key is sent as it is, but a line break or another control
// character would end the header and start another: throws QuillmereError
// (without the key) for such a key.
void check_key_fits_header(const QString& api_key);

// POSTs `post_body` as JSON to `url`, or GETs it when there is none, without
// following redirects, with `api_key` in the x-goog-api-key header (never in
// the address: a query ends up in proxy and server logs). Returns the answer
// when a status came back with it whole (any status); throws QuillmereError,
// not yet masked, when the key cannot go into a header, or the answer is too
// large, late, silent or the connection fails.
HttpAnswer exchange(const QUrl& url, const QString& api_key, const QString& ca_bundle_path,
                    const std::optional<QByteArray>& post_body, const TransportLimits& limits);
