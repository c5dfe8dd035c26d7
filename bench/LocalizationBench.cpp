#include "Services/Core/Localization.h"

#include <benchmark/benchmark.h>

// Texts are formatted on every log line and table row: keep format() cheap.
static void BM_FormatThreeArguments(benchmark::State& state)
{
    const QString text = QStringLiteral("Prozess %2 endete mit Status %1: %3");
    const QStringList arguments{QStringLiteral("1"), QStringLiteral("samtools sort"), QStringLiteral("out of memory")};
    for (auto _ : state)
        benchmark::DoNotOptimize(veltor::Localization::format(text, arguments));
}
BENCHMARK(BM_FormatThreeArguments);
