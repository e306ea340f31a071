#pragma once

// The summary of one captured image by the Gemini API: the first model, then,
// as the service's reason for a failure allows, once more after a short rate
// limit, and once the fall-back model. Blocks the calling (job) thread; never
// call it on the UI thread. It knows the network only: every setting comes in
// as a value.

#include "summary/model_names.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

inline constexpr int kGeminiTimeoutMs = 60000;
inline constexpr int kGeminiDeadlineMs = 120000;
inline constexpr qint64 kGeminiMaxAnswerBytes = 4 * 1024 * 1024;

struct SummarySettings {
    QString api_key; // sent as it is; empty: no key, nothing is sent
    QString base_url; // empty: the public service (kGeminiDefaultBaseUrl)
    QString ca_bundle_path; // a PEM bundle replacing the system's CAs; empty: the system's
    // Checked (summary/model_names.h) before anything is sent.
    QString first_model = kDefaultModel;
    QString fallback_model = kDefaultFallbackModel;
    int timeout_ms = kGeminiTimeoutMs; // per attempt, while nothing arrives
    int deadline_ms = kGeminiDeadlineMs; // per attempt, from sending to the whole answer
    qint64 max_answer_bytes = kGeminiMaxAnswerBytes; // an answer past it is not read on
    QString thinking = QStringLiteral("low"); // GEMINI_THINKING, checked before anything is sent
};

// What a summary needs from its caller besides the settings. Each may be left
// empty for the real one.
struct SummaryHooks {
    // A line for the status line, e.g. "Rate limit: trying again in 6 s…".
    std::function<void(const QString&)> status;
    // Waits before asking again; false: interrupted, the summary ends.
    // Default: wait_before_retry (summary/retry_wait.h).
    std::function<bool(std::chrono::milliseconds)> wait;
    // For the summary's overall deadline. Default: the steady clock.
    std::function<qint64()> clock_ms;
    // For the daily quota's reset time. Default: the system's.
    std::function<QDateTime()> now;
};

// An explanation as it ended. A streamed one may end cut: its text was
// already shown when the service or the connection stopped.
struct Explanation {
    QString text; // everything that arrived, trimmed
    bool complete = true; // false: cut, for `cut_reason`
    QString cut_reason; // in words for the user, e.g. "the service stopped (503)"
    QString model; // the model that answered (its modelVersion when it named one)
};

struct SummaryResult {
    QString text; // never empty
    QString model; // the model that answered, as the answer names it, else as asked
};

// The explanation of the text in the image at `image_path`. All attempts
// together end within two attempts' deadlines. Throws QuillmereError; no
// message carries the key.
SummaryResult summarize_image(const QString& image_path, const SummarySettings& settings,
                              const SummaryHooks& hooks = {});

// Loads the TLS back end and the CA bundle, which the first request would
// otherwise wait for (some tens of milliseconds), and opens the connection to
// the service ahead, so that a request soon after only sends its body. Any
// thread; never throws: a bad address or bundle is reported by the request.
void prepare_summary_transport(const SummarySettings& settings) noexcept;
