// The answer on arbitrary bytes, read both ways: as a 200 answer (text or a
// QuillmereError, nothing else) and as the body of an error answer, whose text
// stays bounded and never shows the key, and whose rule never asks for a wait
// longer than the longest one allowed.

#include "core/error.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/service_verdict.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
const QString kKey = QStringLiteral("fUzZ-k3y_Secret");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        if (extract_answer_text(body).isEmpty())
            std::abort(); // "(No response text.)" at least
    } catch (const QuillmereError&) {
    }

    // The first line plays the reason phrase, the rest the body.
    const qsizetype nl = body.indexOf('\n');
    const QByteArray reason = nl < 0 ? QByteArray() : body.left(nl);
    const QByteArray rest = nl < 0 ? body : body.mid(nl + 1);
    const QString text = bounded_status_error_text(500, reason, rest, kKey);
    if (text.size() > 4 + 2 * (kErrorTextWholeLimit + 40))
        std::abort();
    if (text.contains(kKey) || text.contains(kKey.left(6)))
        std::abort();
    const FailureVerdict verdict = classify_failure(429, rest);
    if (verdict.retry_delay > kLongestRetryWait || verdict.retry_delay.count() < 0)
        std::abort();
    if (verdict.rule != FailureRule::WaitAndRetry && verdict.retry_delay.count() != 0)
        std::abort();
    return 0;
}
