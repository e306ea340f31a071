#include "summary/model_chain.h"

#include "core/core_texts.h"
#include "core/network_thread.h"
#include "core/worker_threads.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"
#include "summary/model_names.h"
#include "summary/service_verdict.h"
#include "summary/summary_texts.h"
#include "summary/thinking.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

// The way back to a chain from other threads: calls queued to it while it
// exists and has not closed the way. An event queued to an object goes with
// it, and none is queued once it is closed, so a chain gone or cancelled
// meanwhile is never reached.
class Handover {
public:
    explicit Handover(QObject* target)
        : target_(target)
    {
    }
    void post(std::function<void()> call)
    {
        std::lock_guard guard(lock_);
        if (target_)
            QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
    }
    void close()
    {
        std::lock_guard guard(lock_);
        target_ = nullptr;
    }

private:
    std::mutex lock_;
    QObject* target_;
};

namespace {

// Base addresses whose server answered the stream method with a plain 404:
// they are asked with generateContent for the rest of the run.
class PlainOnly {
public:
    bool contains(const QUrl& base) const
    {
        std::lock_guard guard(lock_);
        return bases_.contains(base.toString());
    }
    void insert(const QUrl& base)
    {
        std::lock_guard guard(lock_);
        bases_.insert(base.toString());
    }

private:
    mutable std::mutex lock_;
    QSet<QString> bases_;
};

PlainOnly& plain_only()
{
    static PlainOnly bases;
    return bases;
}

ModelAttempt answered(const QString& text, bool complete, const QString& cut_reason, const QString& model)
{
    ModelAttempt result;
    result.answer = Explanation{text, complete, cut_reason, model};
    return result;
}

// The label of an attempt's error in the combined message: a short one for a
// default model, else the model's own name.
QString error_label(const QString& model_name, const QString& default_name, const char* default_label)
{
    return model_name == default_name ? QLatin1String(default_label) : model_name + QStringLiteral(" error");
}

qint64 steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ModelChain::ModelChain(QString image_path, SummarySettings settings, Reading reading, SummaryHooks hooks,
                       QObject* parent)
    : QObject(parent)
    , image_path_(std::move(image_path))
    , settings_(std::move(settings))
    , reading_(reading)
    , hooks_(std::move(hooks))
    , handover_(std::make_shared<Handover>(this))
    , wait_timer_(new QTimer(this))
{
    if (!hooks_.clock_ms)
        hooks_.clock_ms = steady_ms;
    if (!hooks_.now)
        hooks_.now = [] { return QDateTime::currentDateTime(); };
    wait_timer_->setObjectName(QStringLiteral("retry wait"));
    wait_timer_->setSingleShot(true);
    // Never sooner than the service asked: a coarse timer may fire 5% early.
    wait_timer_->setTimerType(Qt::PreciseTimer);
    connect(wait_timer_, &QTimer::timeout, this, [this] { wait_ended(true); });
}

ModelChain::~ModelChain()
{
    cancel();
}

void ModelChain::cancel()
{
    over_ = true;
    handover_->close();
    if (in_flight_)
        in_flight_->abort();
    in_flight_.reset();
    wait_timer_->stop();
    ++wait_round_;
}

void ModelChain::start()
{
    // Reading the file and building the Base64 body is file work: a worker's.
    run_on_worker_thread([this, handover = handover_, path = image_path_, settings = settings_] {
        std::shared_ptr<GeminiCall> call;
        QString error;
        try {
            call = std::make_shared<GeminiCall>(prepare_call(path, settings));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = user_text::kUnexpectedError;
        }
        // `this` is reached only from the chain's own queue, so only while it exists.
        handover->post([this, call, error] {
            if (over_)
                return;
            if (call)
                image_read(*call);
            else
                fail(error);
        });
    });
}

void ModelChain::image_read(const GeminiCall& call)
{
    call_ = call;
    start_ms_ = hooks_.clock_ms();
    ask(call_.first_model, call_.limits.deadline_ms / 2, call_.limits.deadline_ms);
}

qint64 ModelChain::left_ms() const
{
    return 2 * qint64(call_.limits.deadline_ms) - (hooks_.clock_ms() - start_ms_);
}

// Whatever the rules ask, the whole summary keeps within the two attempts'
// deadlines it always had. Without a wait each attempt has its own. A rate
// limit is waited out only when a whole attempt's time is left after it; the
// attempts after a wait share what is left, the retry of the first model
// leaving half an attempt's time to the fall-back.
int ModelChain::deadline_after_wait(qint64 reserve_ms) const
{
    return int(std::clamp<qint64>(left_ms() - reserve_ms, 1, call_.limits.deadline_ms));
}

void ModelChain::ask(const QString& model, qint64 reserve_ms, int deadline_ms)
{
    model_ = model;
    reserve_ms_ = reserve_ms;
    deadline_ms_ = deadline_ms;
    send();
}

void ModelChain::send()
{
    const bool streamed_route = reading_ == Reading::Streamed && !plain_only().contains(call_.base_url);
    ExchangeRequest request;
    try {
        body_ = request_body(call_, model_);
        request.url = streamed_route ? stream_url(call_.base_url, model_) : model_url(call_.base_url, model_);
    } catch (const std::exception& e) {
        fail(mask_key(QString::fromUtf8(e.what()), call_.api_key));
        return;
    }
    request.api_key = call_.api_key;
    request.ca_bundle_path = call_.ca_bundle_path;
    request.post_body = body_;
    request.limits = call_.limits;
    request.limits.deadline_ms = deadline_ms_;
    request.reading = streamed_route ? BodyReading::Events : BodyReading::Whole;
    // From the network thread: pieces, then the end, queued here in that order.
    in_flight_ = start_exchange(
        request,
        [this, handover = handover_](const QString& piece) {
            handover->post([this, piece] {
                if (!over_)
                    emit text_arrived(piece);
            });
        },
        [this, handover = handover_, streamed_route](ExchangeEnd end) {
            handover->post([this, end = std::move(end), streamed_route] {
                if (!over_)
                    exchange_ended(end, streamed_route);
            });
        });
}

void ModelChain::exchange_ended(const ExchangeEnd& end, bool streamed_route)
{
    in_flight_.reset();
    bool again = false;
    const ModelAttempt attempt = streamed_route ? read_stream_route(end, &again) : read_whole_route(end, &again);
    if (again) {
        send();
        return;
    }
    attempt_ended(attempt);
}

// generateContent: the whole answer, shown as one piece.
ModelAttempt ModelChain::read_whole_route(const ExchangeEnd& end, bool* again)
{
    if (!end.failure.isEmpty())
        return failed_attempt(call_, end.failure);
    if (end.status == 200) {
        try {
            const AnswerReading reading = read_answer(end.body);
            return answered(reading.text, true, {}, reading.model_version.isEmpty() ? model_ : reading.model_version);
        } catch (const std::exception& e) {
            return failed_attempt(call_, QString::fromUtf8(e.what()));
        }
    }
    // Not a failure of the model: it takes no thinking setting. Asked once
    // more without it, which the refusal list makes bounded.
    if (body_ != call_.body && is_thinking_refusal(end.status, end.body)) {
        thinking_refusals().remember(model_);
        *again = true;
        return {};
    }
    return failed_attempt(call_, model_, end.status, end.reason, end.body);
}

// streamGenerateContent. Each pass either answers or learns something that
// makes the next one differ (no thinking setting, or the whole route): at
// most three.
ModelAttempt ModelChain::read_stream_route(const ExchangeEnd& end, bool* again)
{
    if (!end.failure.isEmpty())
        return failed_attempt(call_, end.failure);
    // The server knows no stream method (its 404 is not the service's "no
    // such model"): it is asked whole from now on.
    if (end.status == 404 && !is_unknown_model_error(end.status, end.body)) {
        plain_only().insert(call_.base_url);
        *again = true;
        return {};
    }
    const StreamedAnswer& answer = end.answer;
    const bool error_event = end.streamed && answer.error_code() != 0 && answer.text().trimmed().isEmpty();
    const int status = error_event ? answer.error_code() : end.status;
    const QByteArray& error_body = error_event ? answer.error_body() : end.body;
    if (status != 200) {
        if (body_ != call_.body && is_thinking_refusal(status, error_body)) {
            thinking_refusals().remember(model_);
            *again = true;
            return {};
        }
        return failed_attempt(call_, model_, status, error_event ? QByteArray() : end.reason, error_body);
    }
    if (!end.streamed) // a server that ignored alt=sse and answered whole
        return read_whole_route(end, again);

    const QString answered_by = answer.model_version().isEmpty() ? model_ : answer.model_version();
    const QString text = answer.text().trimmed();
    if (!text.isEmpty()) {
        pieces_shown_ = true;
        const bool complete = answer.state() == StreamedAnswer::State::Complete;
        return answered(text, complete, complete ? QString() : answer.reason(), answered_by);
    }
    // No text: the service's reason, in the words of a whole answer, is the
    // explanation; a stream that just ended is a failure like any.
    QString reading;
    if (answer.state() == StreamedAnswer::State::Complete)
        reading = user_text::kNoResponseText;
    else if (answer.state() == StreamedAnswer::State::Refused)
        reading = user_text::picture_refused(user_text::service_reason_words(answer.stop_code()));
    else if (!answer.stop_code().isEmpty())
        reading = user_text::answer_withheld(user_text::service_reason_words(answer.stop_code()));
    if (reading.isEmpty()) {
        ModelAttempt failed;
        failed.error = QStringLiteral("No answer from %1: %2.")
                           .arg(stream_url(call_.base_url, model_).toString(QUrl::RemoveQuery), answer.reason());
        return failed;
    }
    return answered(reading, true, {}, answered_by);
}

void ModelChain::attempt_ended(ModelAttempt attempt)
{
    const qint64 deadline_ms = call_.limits.deadline_ms;
    // After a short rate limit the same model is asked again, once per summary.
    if (!attempt.answer && attempt.verdict.rule == FailureRule::WaitAndRetry && !waited_
        && left_ms() - attempt.verdict.retry_delay.count() >= deadline_ms) {
        waited_ = true;
        const qint64 seconds = (attempt.verdict.retry_delay.count() + 999) / 1000;
        emit status_changed(user_text::rate_limit_wait(seconds));
        if (over_)
            return;
        const int round = ++wait_round_;
        if (hooks_.wait) {
            hooks_.wait(attempt.verdict.retry_delay, [chain = QPointer<ModelChain>(this), round](bool ok) {
                if (chain && !chain->over_ && chain->wait_round_ == round)
                    chain->wait_ended(ok);
            });
        } else {
            wait_timer_->start(attempt.verdict.retry_delay);
        }
        return;
    }
    if (!attempt.answer && attempt.verdict.rule == FailureRule::KeyRefused) {
        fail(attempt.error);
        return;
    }
    model_done(attempt);
}

void ModelChain::wait_ended(bool ok)
{
    if (!ok) {
        fail(user_text::kWaitInterrupted);
        return;
    }
    emit status_changed(user_text::asking_again(model_));
    if (!over_)
        ask(model_, reserve_ms_, deadline_after_wait(reserve_ms_));
}

void ModelChain::model_done(const ModelAttempt& attempt)
{
    if (attempt.answer) {
        // An answer that did not come as a stream of text is shown in one piece.
        if (!pieces_shown_) {
            emit text_arrived(attempt.answer->text);
            if (over_)
                return;
        }
        over_ = true;
        handover_->close();
        emit finished(*attempt.answer);
        return;
    }
    if (!on_fallback_) {
        first_ = attempt;
        // Nothing was shown yet: the fall-back model starts from the beginning.
        const QByteArray line = QStringLiteral("→ %1 failed: %2. Trying %3…\n")
                                    .arg(call_.first_model, attempt.error, call_.fallback_model)
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout); // standard output may be a pipe
        on_fallback_ = true;
        ask(call_.fallback_model, 0, waited_ ? deadline_after_wait(0) : call_.limits.deadline_ms);
        return;
    }
    const ModelAttempt& first = *first_;
    const QString& first_model = call_.first_model;
    const QString& fallback_model = call_.fallback_model;
    QString message = QStringLiteral("Both models failed.\n%1: %2\n%3: %4")
                          .arg(error_label(first_model, kDefaultModel, "Flash-error"), first.error,
                               error_label(fallback_model, kDefaultFallbackModel, "Flash-Lite-error"), attempt.error);
    QStringList used_up;
    if (first.verdict.rule == FailureRule::DailyQuota)
        used_up << first_model;
    if (attempt.verdict.rule == FailureRule::DailyQuota && fallback_model != first_model)
        used_up << fallback_model;
    // Said first: the status line shows the first lines only.
    if (!used_up.isEmpty())
        message = user_text::daily_quota_used_up(used_up.join(QStringLiteral(" and ")), daily_reset_words(hooks_.now()))
            + QLatin1Char('\n') + message;
    fail(message);
}

void ModelChain::fail(const QString& message)
{
    over_ = true;
    handover_->close();
    emit failed(message);
}
