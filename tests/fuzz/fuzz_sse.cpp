// The event-stream reader on arbitrary bytes: the same events and the same
// end whether the bytes come whole or in reads of the sizes the input's first
// byte picks, and no line end inside a field.

#include "summary/sse_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Result {
    QList<SseEvent> events;
    bool cut = false;
};

Result parse(QByteArrayView bytes, std::size_t step)
{
    SseParser parser;
    Result result;
    for (qsizetype i = 0; i < bytes.size(); i += qsizetype(step))
        result.events << parser.feed(bytes.sliced(i, std::min<qsizetype>(qsizetype(step), bytes.size() - i)));
    result.cut = parser.finish();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = data[0] % 7 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Result whole = parse(bytes, std::max<std::size_t>(bytes.size(), 1));
    const Result pieces = parse(bytes, step);
    if (!(whole.events == pieces.events) || whole.cut != pieces.cut)
        std::abort();
    for (const SseEvent& event : whole.events) {
        if (event.data.contains('\r') || event.type.contains('\r') || event.type.contains('\n'))
            std::abort();
    }
    return 0;
}
