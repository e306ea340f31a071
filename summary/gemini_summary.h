#pragma once

// The summary of one captured image by the Gemini API: "gemini-2.5-flash",
// then once "gemini-2.5-pro" if that fails. Blocks the calling (job) thread;
// never call it on the UI thread.

#include <QByteArray>
#include <QString>
#include <QUrl>

inline constexpr int kGeminiTimeoutMs = 60000;

// The explanation of the text in the image at `image_path` (never empty).
// Throws QuillmereError; no message carries the key.
QString summarize_with_gemini_modern(const QString& image_path, int timeout_ms = kGeminiTimeoutMs);

// Loads the TLS back end and its default configuration, which the first
// request would otherwise wait for (some tens of milliseconds). Any thread.
void prepare_gemini_transport();

// What one call prepares once and both attempts share.
struct GeminiCall {
    QString api_key;
    QUrl base_url;
    QByteArray body;
    int timeout_ms = kGeminiTimeoutMs;

    // One attempt against one model: the answer's text, or QuillmereError with
    // the key already masked.
    QString call_model(const QString& model_name) const;
};
