/*
 * Cuts a byte stream into lines and the lines into events, keeping whatever is unfinished in the
 * members between calls. feed() finds the line ends and hands each line to take_line(), which
 * gathers the fields and releases an event at a blank line. finish() belongs at the end of a
 * stream: it also resets the state, so the same object can read another one.
 */
#include "summary/sse_parser.h"

#include <utility>

namespace {

constexpr QByteArrayView kBom("\xEF\xBB\xBF");

} // namespace

QList<SseEvent> SseParser::feed(QByteArrayView bytes)
{
    QList<SseEvent> out;
    if (at_start_) {
        // The mark may itself arrive split; hold what could still be its start.
        line_.append(bytes);
        // Up to two bytes that match the mark's start decide nothing yet: EF BB is held, while "d"
        // goes straight on.
        if (line_.size() < kBom.size() && kBom.startsWith(line_))
            return out;
        at_start_ = false;
        // line_ is emptied and at_start_ cleared before the recursion, so the held bytes are read
        // once and the recursion goes one level deep.
        const QByteArray held = std::exchange(line_, QByteArray());
        return feed(QByteArrayView(held).sliced(held.startsWith(kBom) ? kBom.size() : 0));
    }
    qsizetype begin = 0;
    if (after_cr_ && !bytes.isEmpty()) {
        after_cr_ = false;
        // Taken as a line end of its own, this LF would be a blank line and close the event too
        // early.
        if (bytes.front() == '\n')
            begin = 1;
    }
    for (qsizetype i = begin; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        QByteArrayView piece = bytes.sliced(begin, i - begin);
        if (line_.isEmpty()) {
            take_line(piece, out);
        } else {
            line_.append(piece);
            take_line(line_, out);
            line_.clear();
        }
        if (c == '\r') {
            if (i + 1 < bytes.size()) {
                if (bytes[i + 1] == '\n')
                    ++i;
            } else {
                after_cr_ = true;
            }
        }
        begin = i + 1;
    }
    line_.append(bytes.sliced(begin));
    return out;
}

bool SseParser::finish()
{
    // A last line without its end is still a line of the unfinished event.
    const bool cut = in_event_ || !line_.isEmpty();
    line_.clear();
    data_.clear();
    type_.clear();
    has_data_ = in_event_ = after_cr_ = false;
    at_start_ = true;
    return cut;
}

void SseParser::take_line(QByteArrayView line, QList<SseEvent>& out)
{
    if (line.isEmpty()) {
        // Without data no event is released, but the type is still dropped, so the next event does
        // not inherit it.
        if (has_data_)
            out.append({type_.isEmpty() ? QByteArray("message") : type_, data_});
        data_.clear();
        type_.clear();
        has_data_ = in_event_ = false;
        return;
    }
    if (line.front() == ':')
        return; // a comment, e.g. a keep-alive
    in_event_ = true;
    const qsizetype colon = line.indexOf(':');
    QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    // Only one space goes: "data:  x" keeps the second.
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "data") {
        // The flag, not data_.isEmpty(), decides: an empty "data:" followed by "data: x" gives
        // "\nx".
        if (has_data_)
            data_.append('\n');
        data_.append(value);
        has_data_ = true;
    } else if (field == "event") {
        type_ = value.toByteArray();
    }
}
