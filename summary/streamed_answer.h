#pragma once

// A streamed answer read event by event: the text each event adds, and
// whether the answer is complete, cut, or refused. Pure; the events come from
// SseParser.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class StreamedAnswer {
public:
    enum class State {
        Writing, // more may follow
        Complete, // finishReason STOP
        Cut, // stopped before its end: an error event, another finishReason, or the stream ended early
        Refused, // the service refused the picture (promptFeedback.blockReason)
    };

    // Reads one event's data (a whole GenerateContentResponse, or the
    // service's error envelope); returns the text it adds, possibly empty.
    // Once the answer has ended, later events are ignored. Data that is not a
    // JSON object of the expected shape cuts the answer.
    QString take(QByteArrayView data);
    // The stream ended: an answer still Writing never said it was complete,
    // so it is Cut.
    void end();
    // The answer is Cut for `reason` (the connection failed, a limit) unless
    // it has already ended.
    void stop(const QString& reason);

    State state() const { return state_; }
    bool ended() const { return state_ != State::Writing; }
    // Everything received, as received.
    const QString& text() const { return text_; }
    // Why the answer is Cut or Refused, in words for the user, e.g.
    // "the service stopped (503)" or "the service stopped its answer because
    // it reached its length limit (MAX_TOKENS)".
    const QString& reason() const { return reason_; }
    // The error event's code, when an error event cut the answer; else 0.
    int error_code() const { return error_code_; }
    // The error event itself (the service's error envelope), when one cut the answer.
    const QByteArray& error_body() const { return error_body_; }
    // The service's finishReason or blockReason that ended the answer early
    // (e.g. "MAX_TOKENS", "SAFETY", "PROHIBITED_CONTENT"); else empty.
    const QString& stop_code() const { return stop_code_; }
    // modelVersion of the last event that named it, when it reads as a model name.
    const QString& model_version() const { return model_version_; }

private:
    State state_ = State::Writing;
    QString text_;
    QString reason_;
    QString model_version_;
    QString stop_code_;
    QByteArray error_body_;
    int error_code_ = 0;
};
