// The BGZF completeness walk of one BAM or compressed VCF, forgetting earlier
// verdicts before every pass. bench/bgzf-vs-bgzip.sh sets
// VELTOR_BENCH_BGZF_FILE and compares with `bgzip -t`.

#include "Services/Pipeline/BGZFValidator.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BGZFIsComplete(benchmark::State& state)
{
    const char* path = std::getenv("VELTOR_BENCH_BGZF_FILE");
    if (!path) {
        state.SkipWithError("VELTOR_BENCH_BGZF_FILE names no file");
        return;
    }
    const QString file = QString::fromLocal8Bit(path);
    for (auto _ : state) {
        veltor::BGZFValidator::forgetCompleteFiles();
        if (!veltor::BGZFValidator::isComplete(file))
            state.SkipWithError("not a complete BGZF file");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(file).size());
}
BENCHMARK(BGZFIsComplete)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
