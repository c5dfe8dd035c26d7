#!/usr/bin/env bash
# The variant table of a generated VCF exported by the annotation step
# (bin/veltor_variant_table_bench: bcftools query into a file, then the
# streaming nine-column check and the atomic publication) and by bcftools
# query alone into a file, side by side. Prints both wall times, the ratio
# step/bcftools and the step's peak resident memory during the export (the
# Veltor process; bcftools is a child), at two sizes to show it flat. Each
# side runs REPEAT times (default 3); the fastest run counts, which is the
# least disturbed one on a shared machine.
#
#   bench/variant-table-vs-bcftools.sh [build-folder] [records] [smaller-records]
#
# Needs bcftools, bgzip, tabix and python3.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
records=${2:-2000000}
smaller=${3:-$((records / 4))}
repeat=${REPEAT:-3}
program="$build/bin/veltor_variant_table_bench"
[[ -x $program ]] || { echo "missing $program (build target veltor_variant_table_bench)" >&2; exit 1; }
for tool in bcftools bgzip tabix python3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltor-variant-table-bench.XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
format='%CHROM\t%POS\t%ID\t%REF\t%ALT\t%QUAL\t%FILTER\t%INFO/DP\t[%GT]\n'

generate() { # folder records
    mkdir -p "$1"
    python3 - "$1/bench.vcf" "$2" <<'PY'
import random, sys
path, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
bases = "ACGT"
with open(path, "w") as out:
    out.write("##fileformat=VCFv4.2\n")
    for c in range(1, 23):
        out.write(f"##contig=<ID=chr{c},length=250000000>\n")
    out.write('##INFO=<ID=DP,Number=1,Type=Integer,Description="Depth">\n')
    out.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
    out.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n")
    per = -(-count // 22)
    lines = []
    for i in range(count):
        c = i // per + 1
        pos = (i % per) * 100 + 1
        ref = random.choice(bases)
        alt = random.choice([b for b in bases if b != ref])
        lines.append(f"chr{c}\t{pos}\t.\t{ref}\t{alt}\t{random.randint(10, 99)}\tPASS\t"
                     f"DP={random.randint(5, 60)}\tGT\t{random.choice(('0/1', '1/1'))}\n")
        if len(lines) == 100000:
            out.write("".join(lines)); lines = []
    out.write("".join(lines))
PY
    bgzip -f "$1/bench.vcf"
    tabix -f -p vcf "$1/bench.vcf.gz"
}

now() { date +%s.%N; }

measure() { # records
    local folder="$work/n$1"
    echo "generating $1 records ..." >&2
    generate "$folder" "$1"
    local out step export rss_before rss_export direct
    local i start end seconds peak
    for ((i = 0; i < repeat; i++)); do
        out=$("$program" "$folder")
        seconds=$(sed -n 's/^export_seconds=//p' <<<"$out")
        if [[ -z ${export:-} ]] || (( $(echo "$seconds < $export" | bc -l) )); then
            export=$seconds
            step=$(sed -n 's/^step_seconds=//p' <<<"$out")
        fi
        rss_before=$(sed -n 's/^peak_rss_kib_before_export=//p' <<<"$out")
        peak=$(sed -n 's/^peak_rss_kib_during_export=//p' <<<"$out")
        (( peak > ${rss_export:-0} )) && rss_export=$peak
        # bcftools alone, on the same published annotated VCF, into a file.
        start=$(now)
        bcftools query -f "$format" -o "$folder/direct.tsv" "$folder/bench.annotated.vcf.gz"
        end=$(now)
        seconds=$(echo "$end - $start" | bc -l)
        if [[ -z ${direct:-} ]] || (( $(echo "$seconds < $direct" | bc -l) )); then
            direct=$seconds
        fi
    done
    cmp -s <(tail -n +2 "$folder/bench.variants.tsv") "$folder/direct.tsv" \
        || { echo "the step's table differs from bcftools' output" >&2; exit 1; }
    printf '%9d records  step export %7.2f s  bcftools query %7.2f s  ratio %5.2f  peak RSS during export %7d KiB (highest of the runs; before %d KiB)  whole step %7.2f s\n' \
        "$1" "$export" "$direct" "$(echo "$export / $direct" | bc -l)" "$rss_export" "$rss_before" "$step"
    rm -rf "$folder"
}

measure "$smaller"
measure "$records"
echo "uptime: $(uptime)"
