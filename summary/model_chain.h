#pragma once

// The explanation of one captured image, asked of the Gemini API model by
// model: the first model, once more after a short rate limit when a whole
// attempt's time is left, the fall-back model once; a refused key stops at
// once; all attempts keep within two attempts' deadlines. Read whole, or
// streamed: then text once shown is never asked again (the answer ends with
// it, complete or cut), a model that refuses the thinking setting is asked
// once more without it, and a base address that serves no stream is asked
// whole for the rest of the run.
//
// A state machine on the thread it lives on (the UI thread in the program),
// moved on by what others report: the image read on a worker, each exchange's
// pieces and end from the network thread, the wait before asking again as a
// timer. Nothing in it waits.

#include "summary/gemini_summary.h"
#include "summary/model_attempt.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class NetworkCall;
struct ExchangeEnd;
class Handover;
class QTimer;

class ModelChain : public QObject {
    Q_OBJECT

public:
    enum class Reading { Whole, Streamed };

    // `settings` as in force when asked; the hooks as SummaryHooks says.
    ModelChain(QString image_path, SummarySettings settings, Reading reading, SummaryHooks hooks = {},
               QObject* parent = nullptr);
    ~ModelChain() override;

    // Reads the image on a worker and goes on from there. Once.
    void start();
    // Nothing more is emitted: the exchange in flight is aborted, a wait ends.
    void cancel();

signals:
    // The next piece of the explanation, in order (streamed; read whole, the
    // whole text as one piece). Before `finished`.
    void text_arrived(const QString& piece);
    // A line for the status line, e.g. "Rate limit: trying again in 6 s…".
    void status_changed(const QString& line);
    // The explanation as it ended. Last.
    void finished(const Explanation& explanation);
    // No explanation: the message for the user, the key masked. Last.
    void failed(const QString& message);

private:
    void image_read(const GeminiCall& call);
    void ask(const QString& model, qint64 reserve_ms, int deadline_ms);
    void send();
    void exchange_ended(const ExchangeEnd& end, bool streamed_route);
    ModelAttempt read_whole_route(const ExchangeEnd& end, bool* again);
    ModelAttempt read_stream_route(const ExchangeEnd& end, bool* again);
    void attempt_ended(ModelAttempt attempt);
    void wait_ended(bool ok);
    void model_done(const ModelAttempt& attempt);
    void fail(const QString& message);
    qint64 left_ms() const;
    int deadline_after_wait(qint64 reserve_ms) const;

    QString image_path_;
    SummarySettings settings_;
    Reading reading_;
    SummaryHooks hooks_;
    GeminiCall call_;
    std::shared_ptr<Handover> handover_; // the network thread's and the worker's way back here
    std::shared_ptr<NetworkCall> in_flight_;
    QTimer* wait_timer_; // the wait before asking again, a child named "retry wait"
    int wait_round_ = 0; // tells a hooked wait's late `done` from the current one
    bool over_ = false; // ended or cancelled: nothing more is emitted
    bool pieces_shown_ = false; // the answer's text came as pieces of a stream

    // The rules' bookkeeping.
    qint64 start_ms_ = 0;
    bool waited_ = false; // the one rate-limit wait of the summary is spent
    bool on_fallback_ = false;
    QString model_; // asked now
    qint64 reserve_ms_ = 0; // left to what follows a retry of `model_`
    int deadline_ms_ = 0; // of the attempt now
    QByteArray body_; // sent now
    std::optional<ModelAttempt> first_; // how the first model failed
};
