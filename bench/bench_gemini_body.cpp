// The request body for a 10 MB image, next to Base64 alone of the same bytes
// (the floor: the body is that text plus a few hundred bytes).

#include "summary/gemini_request.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// PNG data is compressed, so noise stands in for it well.
const QByteArray& image_10mb()
{
    static const QByteArray bytes = [] {
        QByteArray b(10 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(7);
        gen.fillRange(reinterpret_cast<quint32*>(b.data()), b.size() / 4);
        return b;
    }();
    return bytes;
}

void base64_alone(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(image_10mb().toBase64());
    state.SetBytesProcessed(state.iterations() * image_10mb().size());
}

void build_body(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(build_request_body(image_10mb()));
    state.SetBytesProcessed(state.iterations() * image_10mb().size());
}

} // namespace

BENCHMARK(base64_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(build_body)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
