#pragma once

// The summary of one captured image by the Gemini API: the first model, then
// once the fall-back model if that fails. Blocks the calling (job) thread;
// never call it on the UI thread. It knows the network only: every setting
// comes in as a value.

#include "settings/model_names.h"

#include <QString>

inline constexpr int kGeminiTimeoutMs = 60000;
inline constexpr int kGeminiDeadlineMs = 120000;
inline constexpr qint64 kGeminiMaxAnswerBytes = 4 * 1024 * 1024;

struct SummarySettings {
    QString api_key; // sent as it is; empty: no key, nothing is sent
    QString base_url; // empty: the public service (kGeminiDefaultBaseUrl)
    QString ca_bundle_path; // a PEM bundle replacing the system's CAs; empty: the system's
    // Checked (settings/model_names.h) before anything is sent.
    QString first_model = kDefaultModel;
    QString fallback_model = kDefaultFallbackModel;
    int timeout_ms = kGeminiTimeoutMs; // per attempt, while nothing arrives
    int deadline_ms = kGeminiDeadlineMs; // per attempt, from sending to the whole answer
    qint64 max_answer_bytes = kGeminiMaxAnswerBytes; // an answer past it is not read on
    QString thinking = QStringLiteral("low"); // GEMINI_THINKING, checked before anything is sent
};

// The explanation of the text in the image at `image_path` (never empty).
// Throws QuillmereError; no message carries the key.
QString summarize_image(const QString& image_path, const SummarySettings& settings);

// Loads the TLS back end and the CA bundle, which the first request would
// otherwise wait for (some tens of milliseconds), and opens the connection to
// the service ahead, so that a request soon after only sends its body. Any
// thread; never throws: a bad address or bundle is reported by the request.
void prepare_summary_transport(const SummarySettings& settings) noexcept;
