#pragma once

// One explanation's requests, model by model: what its attempts share and
// how one attempt ended, in the terms the rules of ModelChain
// (model_chain.h) read.

#include "summary/gemini_summary.h"
#include "summary/gemini_transport.h"
#include "summary/service_verdict.h"
#include "summary/thinking.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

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
ModelAttempt failed_attempt(const GeminiCall& call, const QString& message);

// The body for `model`: with the least thinking it takes unless the user
// chose the model's own, or the model refused the setting before.
QByteArray request_body(const GeminiCall& call, const QString& model);
