#include "summary/gemini_provider.h"

#include "core/core_texts.h"
#include "core/error.h"
#include "summary/error_text.h"
#include "core/worker_threads.h"
#include "summary/gemini_request.h"
#include "summary/model_attempt.h"
#include "summary/model_list.h"
#include "summary/retry_wait.h"
#include "summary/stream_exchange.h"
#include "summary/summary_texts.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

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

// One model, streamed. Text once shown is never asked again: the attempt then
// ends with it, complete or cut.
ModelAttempt ask_streamed(const GeminiCall& call, const QString& model, int deadline_ms,
                          const std::function<void(const QString&)>& on_text)
{
    TransportLimits limits = call.limits;
    limits.deadline_ms = deadline_ms;
    // Each pass either answers or learns something that makes the next one
    // differ (no thinking setting, or the whole route): at most three.
    for (;;) {
        if (plain_only().contains(call.base_url)) {
            ModelAttempt whole = ask_whole(call, model, deadline_ms);
            if (whole.answer)
                on_text(whole.answer->text);
            return whole;
        }
        const QByteArray body = request_body(call, model);
        StreamOutcome out;
        try {
            out = stream_exchange(stream_url(call.base_url, model), call.api_key, call.ca_bundle_path, body, limits,
                                  on_text);
        } catch (const std::exception& e) {
            return failed_attempt(call, e);
        }
        // The server knows no stream method (its 404 is not the service's
        // "no such model"): it is asked whole from now on.
        if (out.status == 404 && !is_unknown_model_error(out.status, out.body)) {
            plain_only().insert(call.base_url);
            continue;
        }
        const StreamedAnswer& answer = out.answer;
        const bool error_event =
            out.status == 200 && !out.whole && answer.error_code() != 0 && answer.text().trimmed().isEmpty();
        const int status = error_event ? answer.error_code() : out.status;
        const QByteArray& error_body = error_event ? answer.error_body() : out.body;
        if (status != 200) {
            if (body != call.body && is_thinking_refusal(status, error_body)) {
                thinking_refusals().remember(model);
                continue;
            }
            return failed_attempt(call, model, status, error_event ? QByteArray() : out.reason, error_body);
        }
        if (out.whole) {
            // A server that ignored alt=sse and answered whole.
            try {
                const AnswerReading reading = read_answer(out.body);
                on_text(reading.text);
                return answered(reading.text, true, {},
                                reading.model_version.isEmpty() ? model : reading.model_version);
            } catch (const std::exception& e) {
                return failed_attempt(call, e);
            }
        }

        const QString answered_by = answer.model_version().isEmpty() ? model : answer.model_version();
        const QString text = answer.text().trimmed();
        if (!text.isEmpty()) {
            const bool complete = answer.state() == StreamedAnswer::State::Complete;
            return answered(text, complete, complete ? QString() : answer.reason(), answered_by);
        }
        // No text: the service's reason, in the words of a whole answer, is
        // the explanation; a stream that just ended is a failure like any.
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
                               .arg(stream_url(call.base_url, model).toString(QUrl::RemoveQuery), answer.reason());
            return failed;
        }
        on_text(reading);
        return answered(reading, true, {}, answered_by);
    }
}

} // namespace

Explanation explain_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks,
                          const std::function<void(const QString&)>& on_text)
{
    const GeminiCall call = prepare_call(image_path, settings);
    return ask_models(call, hooks, [&](const QString& model, int deadline_ms) {
        return ask_streamed(call, model, deadline_ms, on_text);
    });
}

// What a request's worker shares with the request on the UI thread.
struct GeminiRequestState {
    std::atomic<bool> cancelled{false};
    // Read on the UI thread only; null once the request is gone.
    QPointer<SummaryRequest> request;
};

namespace {

using RequestState = std::shared_ptr<GeminiRequestState>;

// Hands `deliver` to the UI thread without waiting; it runs there only while
// the request still exists and is not cancelled. Calls from one thread keep
// their order, and so do calls from the network thread followed by one from
// the worker after its exchange has ended.
void post(const RequestState& state, std::function<void(SummaryRequest&)> deliver)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (state->cancelled || app == nullptr) // cancelled, or the program is ending
        return;
    QMetaObject::invokeMethod(
        app,
        [state, deliver = std::move(deliver)] {
            if (state->cancelled || state->request.isNull())
                return;
            deliver(*state->request);
        },
        Qt::QueuedConnection);
}

// A wait before asking again that a cancel ends as soon as an exit does.
bool wait_unless_cancelled(const RequestState& state, std::chrono::milliseconds duration)
{
    constexpr std::chrono::milliseconds kStep(50);
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (state->cancelled)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return true;
        if (!wait_before_retry(std::min(left, kStep)))
            return false;
    }
}

} // namespace

class GeminiRequest : public SummaryRequest {
public:
    GeminiRequest(QString image_path, QObject* parent)
        : SummaryRequest(parent)
        , image_path_(std::move(image_path))
        , state_(std::make_shared<GeminiRequestState>())
    {
        state_->request = this;
    }
    ~GeminiRequest() override { cancel(); }

    void cancel() override { state_->cancelled = true; }

    const QString& image_path() const { return image_path_; }
    const RequestState& state() const { return state_; }

private:
    QString image_path_;
    RequestState state_;
};

GeminiProvider::GeminiProvider(std::function<SummarySettings()> settings,
                               std::function<std::optional<QString>()> waiting, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , waiting_(std::move(waiting))
{
}

SummaryRequest* GeminiProvider::ask(const QString& image_path, QObject* parent)
{
    auto* request = new GeminiRequest(image_path, parent);
    // Started from the event loop: the caller connects first.
    QMetaObject::invokeMethod(
        this,
        [this, request = QPointer<GeminiRequest>(request)] {
            if (request.isNull() || request->state()->cancelled)
                return;
            const std::optional<QString> line = waiting_ ? waiting_() : std::nullopt;
            if (!line) {
                start(*request);
                return;
            }
            // Never "no key" while the store has yet to answer.
            held_ << request;
            emit request->status_changed(*line);
        },
        Qt::QueuedConnection);
    return request;
}

void GeminiProvider::resume()
{
    if (waiting_ && waiting_())
        return;
    const QList<QPointer<GeminiRequest>> held = std::exchange(held_, {});
    for (const QPointer<GeminiRequest>& request : held)
        if (request && !request->state()->cancelled)
            start(*request);
}

void GeminiProvider::start(GeminiRequest& request)
{
    // One copy per request: a save meanwhile changes the next one, not half of this one.
    run_on_worker_thread([state = request.state(), path = request.image_path(), settings = settings_()] {
        SummaryHooks hooks;
        hooks.status = [state](const QString& line) {
            post(state, [line](SummaryRequest& r) { emit r.status_changed(line); });
        };
        hooks.wait = [state](std::chrono::milliseconds duration) { return wait_unless_cancelled(state, duration); };
        // From the network thread: handed over, never waited for.
        const auto on_text = [state](const QString& piece) {
            post(state, [piece](SummaryRequest& r) { emit r.text_arrived(piece); });
        };
        try {
            const Explanation explanation = explain_image(path, settings, hooks, on_text);
            post(state, [explanation](SummaryRequest& r) { emit r.finished(explanation); });
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            post(state, [message](SummaryRequest& r) { emit r.failed(message); });
        } catch (...) {
            post(state, [](SummaryRequest& r) { emit r.failed(user_text::kUnexpectedError); });
        }
    });
}

void GeminiProvider::prepare()
{
    run_on_worker_thread([settings = settings_()] { prepare_summary_transport(settings); });
}

void GeminiProvider::list_models(const QString& api_key, std::function<void(const ProviderModels&)> done)
{
    // The key of the settings window's field, which may not be saved yet.
    SummarySettings settings = settings_();
    settings.api_key = api_key;
    run_on_worker_thread([settings, done = std::move(done)] {
        ProviderModels list;
        try {
            list.names = ::list_models(settings);
        } catch (const std::exception& e) {
            list.error = QString::fromUtf8(e.what());
        }
        done(list);
    });
}
