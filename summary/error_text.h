#pragma once

// The error text of an answer other than 200, bounded: a hostile or broken
// server may send megabytes of HTML, and the text ends up in the status line,
// a message box and on standard output.

#include <QByteArrayView>
#include <QString>

#include <optional>

// A body (or reason) up to this many characters is quoted whole.
inline constexpr qsizetype kErrorTextWholeLimit = 1000;
// A longer one without a usable error.message keeps this many, marked as cut.
inline constexpr qsizetype kErrorTextCutLength = 300;

// "{status} {reason}: {body}", exactly as sent while the body is small. A body
// longer than kErrorTextWholeLimit characters gives way to the service's own
// error.message when it is JSON that holds one, else to its first
// kErrorTextCutLength characters, marked as cut. The key is masked before
// anything is cut, so no part of it survives a cut.
QString bounded_status_error_text(int status, QByteArrayView reason, QByteArrayView body, const QString& api_key);

// `text` itself while it has at most kErrorTextWholeLimit characters, else
// its first kErrorTextCutLength (a surrogate pair is never split) and a mark
// saying how long it was.
QString bounded_text(const QString& text);

// Whether an answer other than 200 says that the service does not know the
// model: error.status "NOT_FOUND" whatever the HTTP status, or a 404 that
// carries the service's error envelope. A 404 without it (a proxy's page, a
// wrong base address) says nothing about the model.
bool is_unknown_model_error(int status, QByteArrayView body);

// error.message of the service's error envelope, when the body is JSON that
// holds one; not bounded, not masked.
std::optional<QString> service_error_message(QByteArrayView body);
