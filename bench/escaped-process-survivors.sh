#!/bin/bash
# 1,000 runs of tools that escape their process group (setsid, double fork,
# inside a pipeline), each cancelled within its first 20 ms; prints how many
# of their processes survived. Anything but 0 is a fault.
#   bench/escaped-process-survivors.sh [build folder, default: build]
set -euo pipefail
build=${1:-build}
bench="$build/bin/veltor_bench"
if [ ! -x "$bench" ]; then
    echo "no $bench: build the bench target first" >&2
    exit 2
fi
output=$("$bench" --benchmark_filter='^EscapedProcessSurvivors' --benchmark_format=json)
survivors=$(printf '%s\n' "$output" | sed -n 's/.*"survivors": *\([0-9.e+]*\).*/\1/p' | head -n1)
runs=$(printf '%s\n' "$output" | sed -n 's/.*"runs": *\([0-9.e+]*\).*/\1/p' | head -n1)
if [ -z "$survivors" ]; then
    echo "the benchmark gave no count" >&2
    exit 2
fi
printf 'runs: %.0f\nsurvivors: %.0f\n' "$runs" "$survivors"
[ "$(printf '%.0f' "$survivors")" = 0 ]
