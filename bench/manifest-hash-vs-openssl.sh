#!/usr/bin/env bash
# Throughput of the run manifest's SHA-256 against `openssl dgst -sha256` on
# the same file (2 GiB by default), both from the page cache.
#
#   bench/manifest-hash-vs-openssl.sh [build-folder] [file]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
bench="$build/bin/veltor_bench"
[[ -x $bench ]] || { echo "missing $bench" >&2; exit 1; }
file=${2:-}
if [[ -z $file ]]; then
    file=$(mktemp "${TMPDIR:-/tmp}/veltor-hash-bench.XXXXXX")
    trap 'rm -f "$file"' EXIT
    head -c $((2 * 1024 * 1024 * 1024)) /dev/urandom > "$file"
fi
size=$(stat -c %s "$file")
cat "$file" > /dev/null # into the page cache for both sides

best=""
for round in 1 2 3; do
    start=$(date +%s.%N)
    openssl dgst -sha256 "$file" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    [[ -z $best || $(echo "$t < $best" | bc) == 1 ]] && best=$t
done
openssl_rate=$(echo "$size / $best / 1048576" | bc -l)

ours=$(VELTOR_BENCH_HASH_FILE="$file" "$bench" --benchmark_filter=ManifestSHA256OfFile \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
print(max(r["bytes_per_second"] for r in runs) / 1048576)')

printf 'file %d bytes\nopenssl dgst -sha256  %.0f MiB/s\nmanifest hashing      %.0f MiB/s\nratio %.3f (target >= 0.95)\n' \
    "$size" "$openssl_rate" "$ours" "$(echo "$ours / $openssl_rate" | bc -l)"
