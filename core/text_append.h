#pragma once

class QPlainTextEdit;
class QString;

// Adds `text` at the end of `area`'s document, as a stream of text arrives.
// Only the changed paragraph is laid out again, once; the area's own cursor,
// its selection and its scroll position stay as they were.
void append_plain_text(QPlainTextEdit* area, const QString& text);
