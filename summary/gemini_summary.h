#pragma once

// What asking the Gemini API for the explanation of one captured image takes
// and gives: the settings as a value (summary/ knows the network only), the
// hooks tests replace, the explanation. The asking itself is ModelChain
// (model_chain.h).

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
    // Starts the wait before asking again and returns; `done` is called once
    // it is over, with false when it was interrupted (the summary then ends).
    // Default: a timer on the asking thread, ended by a cancel.
    std::function<void(std::chrono::milliseconds, std::function<void(bool)> done)> wait;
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

// Loads the TLS back end and the CA bundle, which the first request would
// otherwise wait for (some tens of milliseconds), and opens the connection to
// the service ahead, so that a request soon after only sends its body. Any
// thread; never throws: a bad address or bundle is reported by the request.
void prepare_summary_transport(const SummarySettings& settings) noexcept;
