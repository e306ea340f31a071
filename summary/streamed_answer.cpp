/*
 * Builds up an answer from events and moves its state once, from Writing to Complete, Cut or
 * Refused; after that take(), stop() and end() change nothing. take() checks an event in a fixed
 * order: readable, error, refused picture, text, finish reason. The text is added before the
 * finish reason is judged, so the last event's words are kept even when it also ends the answer.
 */
#include "summary/streamed_answer.h"

#include "summary/service_verdict.h"
#include "summary/summary_texts.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A member that is missing or not a string reads as empty, so callers need no type check and get()
// cannot throw on a wrong type.
QString string_member(const json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

void StreamedAnswer::stop(const QString& reason)
{
    // The first ending wins: a connection failure after STOP leaves the answer Complete.
    if (ended())
        return;
    state_ = State::Cut;
    reason_ = reason;
}

QString StreamedAnswer::take(QByteArrayView data)
{
    if (ended())
        return {};
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // takes the same branch as an array or a number.
    const json event = json::parse(data.begin(), data.end(), nullptr, false);
    if (!event.is_object()) {
        stop(QStringLiteral("the service sent something unreadable"));
        return {};
    }
    if (const QString version = shown_model_version(string_member(event, "modelVersion")); !version.isEmpty())
        model_version_ = version;

    if (const auto error = event.find("error"); error != event.end()) {
        // A code of 503 gives "the service stopped (503)". An error that is no object, or whose
        // code is no integer, gives 0 and the words without brackets.
        const auto code = error->is_object() ? error->find("code") : error->end();
        error_code_ = code != error->end() && code->is_number_integer() ? code->get<int>() : 0;
        error_body_ = data.toByteArray();
        stop(error_code_ ? QStringLiteral("the service stopped (%1)").arg(error_code_)
                         : QStringLiteral("the service stopped"));
        return {};
    }
    if (const auto feedback = event.find("promptFeedback"); feedback != event.end() && feedback->is_object()) {
        const QString block = string_member(*feedback, "blockReason");
        if (!block.isEmpty() && block != QLatin1String("BLOCKED_REASON_UNSPECIFIED")) {
            // Set directly, since stop() would make it Cut.
            state_ = State::Refused;
            stop_code_ = service_reason_code(block);
            reason_ = user_text::picture_refused_words(user_text::service_reason_words(stop_code_));
            return {};
        }
    }

    const auto candidates = event.find("candidates");
    if (candidates == event.end())
        return {}; // e.g. usage only
    if (!candidates->is_array() || candidates->empty() || !candidates->front().is_object()) {
        stop(QStringLiteral("the service sent something unreadable"));
        return {};
    }
    const json& first = candidates->front();
    QString added;
    if (const auto content = first.find("content"); content != first.end() && content->is_object()) {
        const auto parts = content->find("parts");
        if (parts != content->end() && parts->is_array()) {
            for (const json& part : *parts) {
                if (!part.is_object())
                    continue;
                const auto thought = part.find("thought");
                if (thought != part.end() && thought->is_boolean() && thought->get<bool>())
                    continue; // a summary of the model's thinking, not the answer
                const QString piece = string_member(part, "text");
                if (piece.isEmpty())
                    continue;
                // Parts of one event are lines of their own, as in a whole answer.
                if (!added.isEmpty())
                    added += QLatin1Char('\n');
                added += piece;
            }
        }
    }
    // Events are joined without a separator, since a piece may end inside a word: "Hel" and "lo"
    // give "Hello". Only parts within one event get a line break.
    text_ += added;

    const QString finish = string_member(first, "finishReason");
    if (finish == QLatin1String("STOP")) {
        state_ = State::Complete;
    } else if (!finish.isEmpty() && finish != QLatin1String("FINISH_REASON_UNSPECIFIED")) {
        // A reason such as MAX_TOKENS cuts the answer, yet the text of this same event is still
        // returned below for the caller to show.
        stop_code_ = service_reason_code(finish);
        stop(user_text::answer_stopped_words(user_text::service_reason_words(stop_code_)));
    }
    return added;
}

void StreamedAnswer::end()
{
    stop(QStringLiteral("the connection ended before the answer was complete"));
}
