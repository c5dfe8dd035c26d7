// The manifest's SHA-256 of one large file, read from the page cache, with
// the digest cache emptied before every pass so each pass really reads.
// bench/manifest-hash-vs-openssl.sh sets VELTOR_BENCH_HASH_FILE and compares
// the throughput with `openssl dgst -sha256`.

#include "Services/Core/FileDigestCache.h"
#include "Services/Pipeline/ManifestArtifact.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void ManifestSHA256OfFile(benchmark::State& state)
{
    const char* path = std::getenv("VELTOR_BENCH_HASH_FILE");
    if (!path) {
        state.SkipWithError("VELTOR_BENCH_HASH_FILE names no file");
        return;
    }
    const QString file = QString::fromLocal8Bit(path);
    const qint64 size = QFileInfo(file).size();
    for (auto _ : state) {
        veltor::FileDigestCache::shared().clear();
        benchmark::DoNotOptimize(veltor::ManifestArtifact::sha256IfFileExists(file));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(ManifestSHA256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace
