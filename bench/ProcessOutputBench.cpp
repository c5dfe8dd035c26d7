#include "Services/Process/LineBuffer.h"
#include "Services/Process/SharedPipeCollector.h"

#include <benchmark/benchmark.h>

namespace {

// 64 KiB pipe reads of typical tool output (tab-separated lines of ~60 bytes),
// so chunk boundaries fall inside lines as they do with a real pipe.
QByteArray toolOutput(qsizetype size)
{
    QByteArray text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text +=
            "chr1\t" + QByteArray::number(100000 + i) + "\trs" + QByteArray::number(i) + "\tA\tG\t50\tPASS\tDP=31\n";
    text.truncate(size);
    return text;
}

} // namespace

static void BM_LineBufferAppend(benchmark::State& state)
{
    const QByteArray output = toolOutput(16 * 1024 * 1024);
    constexpr qsizetype chunk = 64 * 1024;
    for (auto _ : state) {
        veltor::LineBuffer buffer;
        qsizetype lines = 0;
        for (qsizetype at = 0; at < output.size(); at += chunk)
            lines += buffer.append(QByteArrayView(output).sliced(at, std::min(chunk, output.size() - at))).size();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * output.size());
}
BENCHMARK(BM_LineBufferAppend)->Unit(benchmark::kMillisecond);

static void BM_SharedPipeCollectorCapped(benchmark::State& state)
{
    const QByteArray output = toolOutput(32 * 1024 * 1024);
    constexpr qsizetype chunk = 64 * 1024;
    for (auto _ : state) {
        veltor::SharedPipeCollector collector(16 * 1024 * 1024);
        for (qsizetype at = 0; at < output.size(); at += chunk)
            collector.append(QByteArrayView(output).sliced(at, std::min(chunk, output.size() - at)));
        benchmark::DoNotOptimize(collector.data().size());
    }
    state.SetBytesProcessed(state.iterations() * output.size());
}
BENCHMARK(BM_SharedPipeCollectorCapped)->Unit(benchmark::kMillisecond);
