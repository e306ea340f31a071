#pragma once

// The pure parts of one Gemini generateContent request: the prompt, the body,
// the address, reading the answer, and keeping the key out of error texts.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

inline constexpr const char* kGeminiDefaultBaseUrl = "https://generativelanguage.googleapis.com";

// Six lines, single line feeds, none at the end.
extern const char* const kGeminiPrompt;

// The JSON body with the image's bytes as Base64 inline data and the prompt.
// The Base64 text is written straight into the body, so a large image costs one
// pass and no second copy.
QByteArray build_request_body(QByteArrayView image_bytes);

// GOOGLE_GEMINI_BASE_URL (or the default) checked: https, or plain http only to
// a loopback host, since the key travels with every request. Throws QuillmereError.
QUrl gemini_base_url(const QString& setting);

// {base}/v1beta{path}, whatever slashes the base ends with. No key: it travels
// in the x-goog-api-key header (gemini_transport.h).
QUrl api_url(const QUrl& base, const QString& path);

// {base}/v1beta/models/{model}:generateContent
QUrl model_url(const QUrl& base, const QString& model_name);

// {base}/v1beta/models/{model}:streamGenerateContent?alt=sse
QUrl stream_url(const QUrl& base, const QString& model_name);

// "{status} {reason}: {body}"
QString status_error_text(int status, const QByteArray& reason, const QByteArray& body);

// read_answer(body).text (summary/service_verdict.h).
QString extract_answer_text(const QByteArray& body);

// Every occurrence of the key, raw or URL-encoded, replaced by a mask that
// shows none of its characters.
QString mask_key(QString text, const QString& api_key);
