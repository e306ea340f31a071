#include "summary/gemini_provider.h"

#include "core/error.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/model_attempt.h"
#include "summary/stream_exchange.h"
#include "summary/summary_texts.h"

#include <QSet>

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
