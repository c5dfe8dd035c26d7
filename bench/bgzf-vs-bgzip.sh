#!/usr/bin/env bash
# The BGZF completeness check against `bgzip -t` on the same file, both from
# the page cache.
#
#   bench/bgzf-vs-bgzip.sh [build-folder] <file.bam|file.vcf.gz>
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
file=${2:?a BAM or bgzip-compressed file}
bench="$build/bin/veltor_bench"
size=$(stat -c %s "$file")
cat "$file" > /dev/null

best=""
for round in 1 2 3; do
    start=$(date +%s.%N)
    bgzip -t "$file"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    [[ -z $best || $(echo "$t < $best" | bc) == 1 ]] && best=$t
done
bgzip_rate=$(echo "$size / $best / 1048576" | bc -l)
ours=$(VELTOR_BENCH_BGZF_FILE="$file" "$bench" --benchmark_filter=BGZFIsComplete --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, sys
print(max(r["bytes_per_second"] for r in json.load(sys.stdin)["benchmarks"]) / 1048576)')
printf 'file %d bytes\nbgzip -t         %.0f MiB/s\ncompleteness     %.0f MiB/s\nratio %.3f (target >= 1)\n' \
    "$size" "$bgzip_rate" "$ours" "$(echo "$ours / $bgzip_rate" | bc -l)"
