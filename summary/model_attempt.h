#pragma once

// One summary's requests, model by model: what its attempts share, how one
// attempt ended, and the rules that choose what follows a failure from the
// service's reason (service_verdict.h). The whole request and the streamed
// one both go through ask_models, so the rules exist once.

#include "summary/gemini_summary.h"
#include "summary/gemini_transport.h"
#include "summary/service_verdict.h"
#include "summary/thinking.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

// What every attempt of one summary shares.
struct GeminiCall {
    QString api_key;
    QUrl base_url;
    QString ca_bundle_path;
    QByteArray body; // without a thinking setting
    TransportLimits limits;
    Thinking thinking = Thinking::Least;
    QString first_model;
    QString fallback_model;
};

// Checks the key, the model names, the address and the thinking setting
// before anything is read or sent, then reads the image into the request
// body. Throws QuillmereError.
GeminiCall prepare_call(const QString& image_path, const SummarySettings& settings);

// How one attempt ended: with an explanation (perhaps cut, once text had
// been shown), or with a failure, its rule and its message (the key masked).
struct ModelAttempt {
    std::optional<Explanation> answer;
    FailureVerdict verdict;
    QString error;
};

// An answer other than 200, or the service's error envelope on a stream
// before any text.
ModelAttempt failed_attempt(const GeminiCall& call, const QString& model, int status, QByteArrayView reason,
                            QByteArrayView body);
// No answer, or one of no use: a failure without the service's reason.
ModelAttempt failed_attempt(const GeminiCall& call, const std::exception& error);

// The body for `model`: with the least thinking it takes unless the user
// chose the model's own, or the model refused the setting before.
QByteArray request_body(const GeminiCall& call, const QString& model);

// generateContent once for `model` (again without the thinking setting when
// the model refuses it).
ModelAttempt ask_whole(const GeminiCall& call, const QString& model, int deadline_ms);

// Asks the call's first model, then, as the failure's rule allows, the same model
// once more after a short rate limit, and the fall-back model once; a
// refused key stops at once. All attempts keep within two attempts'
// deadlines. Throws QuillmereError (the key masked) when neither answered.
using AskModel = std::function<ModelAttempt(const QString& model, int deadline_ms)>;
Explanation ask_models(const GeminiCall& call, const SummaryHooks& hooks, const AskModel& ask);
