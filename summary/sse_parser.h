#pragma once

// Server-sent events (text/event-stream) read from bytes as they come off the
// network: a read may end anywhere, inside a line, between the CR and the LF
// of a line end, or inside a UTF-8 sequence. Lines end with CR LF, LF or CR.
// Only what the streaming answer needs is kept: the "event" name and the
// "data" lines joined by LF; "id", "retry" and comments are read and dropped.
// The caller bounds the stream's size; the parser holds at most one event.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

struct SseEvent {
    QByteArray type; // "message" when the event names none
    QByteArray data; // the data lines joined by LF
    friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

class SseParser {
public:
    // The events that `bytes` completes, in order.
    QList<SseEvent> feed(QByteArrayView bytes);
    // The stream ended. Whether an event had begun and was never closed by
    // its blank line: it is dropped, as the format says, and the caller
    // learns that the stream was cut inside it.
    bool finish();

private:
    void take_line(QByteArrayView line, QList<SseEvent>& out);

    QByteArray line_; // the line so far, without its end
    QByteArray data_;
    QByteArray type_;
    bool has_data_ = false;
    bool in_event_ = false; // a field line seen since the last blank line
    bool after_cr_ = false; // the last byte was CR: an LF next belongs to it
    bool at_start_ = true; // a byte-order mark is skipped at the very start
};
