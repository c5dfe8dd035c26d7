#!/usr/bin/env bash
# The FASTQ alignment run by bash and by the application's workflow engine
# (bin/veltor_alignment_bench: one workflow with the single step "alignFASTQ"),
# side by side; prints the wall times, the ratio engine/bash and the engine
# process's peak RSS (the engine adds its input checks, journal, heartbeats,
# BAM/index validation, publication, loading of the BAM and run manifest).
#
#   bench/alignment-vs-bash.sh [build-folder] [read-pairs] [threads]
#
# Generates the synthetic genome (bin/veltor-synthetic-genome: reference and
# gzipped read pairs), builds the bwa index once (both sides reuse it), then
# runs, as the alignment does: fastp trimming; bwa mem | samtools fixmate |
# samtools sort | samtools markdup into a working BAM; samtools index and
# flagstat side by side; the BAM and its index moved into place (a plain mv,
# no sync: the engine's synced publication counts as its overhead). The thread
# and memory numbers are the ones the engine would use (asked with --plan).
# ROUNDS=n alternates n rounds (default 2); KEEP=1 keeps the work folder.
# Needs bwa, samtools, fastp and bc.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
pairs=${2:-200000}
threads=${3:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
engine="$build/bin/veltor_alignment_bench"
generator="$build/bin/veltor-synthetic-genome"
for program in "$engine" "$generator"; do
    [[ -x $program ]] || { echo "missing $program (build targets veltor_alignment_bench, veltor-synthetic-genome)" >&2; exit 1; }
done
for tool in bwa samtools fastp bc; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltor-alignment-bench.XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
root="$work/root"
data="$root/data"
mkdir -p "$data" "$root/plan"
export VELTOR_TEST_ROOT="$root"

echo "generating the synthetic genome and $pairs read pairs in $work ..."
"$generator" "$data" "$pairs" --gzip
ref="$data/reference.fa"
r1="$data/reads_R1.fastq.gz"
r2="$data/reads_R2.fastq.gz"
bwa index "$ref" 2>/dev/null

# The numbers an alignment run would use on this machine now.
plan=$("$engine" --plan "$root/plan" --threads "$threads" 2>/dev/null)
value() {
    local number
    number=$(sed -n "s/^$1=\([0-9][0-9]*\)\$/\1/p" <<< "$plan")
    [[ -n $number ]] || { echo "the engine's plan names no $1" >&2; exit 1; }
    echo "$number"
}
align_threads=$(value align_threads)
fastp_threads=$(value fastp_threads)
fixmate_threads=$(value fixmate_threads)
sort_threads=$(value sort_threads)
sort_mem_mb=$(value sort_mem_mb)
sort_unbuffered=$(value sort_unbuffered)
sort_unbuffered_flag=""
[[ $sort_unbuffered == 1 ]] && sort_unbuffered_flag=-u
echo "threads: bwa mem $align_threads, fastp $fastp_threads, fixmate $fixmate_threads," \
     "sort $sort_threads x ${sort_mem_mb}M ${sort_unbuffered_flag}, index/flagstat $align_threads"

now() { date +%s.%N; }
fail() {
    echo "bash round $1: $2 failed; its messages:" >&2
    tail -5 "$work/bash-$1.log" >&2
    exit 1
}
# Both sides must have aligned every read; a round that did not is no measurement.
check_reads() {
    local count
    count=$(samtools view -c "$2")
    [[ $count == $((2 * pairs)) ]] || { echo "$1: $count reads in $2, expected $((2 * pairs))" >&2; exit 1; }
}

run_bash() {
    local out="$root/bash-$1" tmp="$root/bash-$1/.tmp" base=reads
    mkdir -p "$tmp"
    local steps="$work/bash-$1.steps" errors="$work/bash-$1.log"
    local rg="@RG\\tID:$base\\tSM:$base\\tPL:ILLUMINA\\tLB:$base\\tPU:$base"
    local working="$tmp/$base.bench.markdup.bam.working"
    local start t0 t1
    start=$(now)

    t0=$(now)
    fastp -i "$r1" -o "$tmp/trimmed_${base}_R1.fastq.gz" -h "$out/${base}_fastp.html" -j "$out/${base}_fastp.json" \
        --thread "$fastp_threads" --verbose -I "$r2" -O "$tmp/trimmed_${base}_R2.fastq.gz" \
        --detect_adapter_for_pe 2>> "$errors" || fail "$1" fastp
    t1=$(now); echo "fastp $(echo "$t1 - $t0" | bc)" >> "$steps"

    t0=$(now)
    bash -c "set -o pipefail; ulimit -n 8192; \
        bwa mem -t $align_threads -R '$rg' '$ref' '$tmp/trimmed_${base}_R1.fastq.gz' '$tmp/trimmed_${base}_R2.fastq.gz' \
        | samtools fixmate -m -u -@ $fixmate_threads - - \
        | samtools sort -@ $sort_threads -m ${sort_mem_mb}M $sort_unbuffered_flag -T '$tmp/veltor_sort_${base}_bench' - \
        | samtools markdup -f '$out/${base}_markdup.txt' - '$working'" 2>> "$errors" || fail "$1" pipeline
    t1=$(now); echo "align+sort+markdup $(echo "$t1 - $t0" | bc)" >> "$steps"

    t0=$(now)
    samtools index -@ "$align_threads" "$working" 2>> "$errors" &
    local index=$!
    samtools flagstat -@ "$align_threads" "$working" > "$out/${base}.flagstat.txt" 2>> "$errors" \
        || fail "$1" "samtools flagstat"
    wait "$index" || fail "$1" "samtools index"
    t1=$(now); echo "index+flagstat $(echo "$t1 - $t0" | bc)" >> "$steps"

    t0=$(now)
    mv "$working" "$out/$base.markdup.bam"
    mv "$working.bai" "$out/$base.markdup.bam.bai"
    rm -f "$tmp/trimmed_${base}_R1.fastq.gz" "$tmp/trimmed_${base}_R2.fastq.gz"
    t1=$(now); echo "publish $(echo "$t1 - $t0" | bc)" >> "$steps"

    echo "$(now) - $start" | bc
}

run_engine() {
    local out="$root/engine-$1" t0
    mkdir -p "$out"
    t0=$(now)
    "$engine" "$out" "$ref" "$r1" "$r2" --threads "$threads" > "$work/engine-$1.stdout" 2> "$work/engine-$1.log" \
        || { cat "$work/engine-$1.log" >&2; tail -40 "$out/.bench-session.log" >&2 || true; exit 1; }
    echo "$(now) - $t0" | bc > "$work/engine-$1.process"
}

# Seconds between the first line of the engine's session log and the lines
# that mark its phases.
engine_timeline() {
    awk '
        function secs(t,  h, m, s) { split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
        {
            stamp = substr($1, 2, 12); text = substr($0, 16)
            if (first == "") first = secs(stamp)
            if (text ~ /Workflow gestartet|Schritt 1\/8|Schritt 2\/8|Trimming abgeschlossen|Schritte 3 bis 6|markdup BAM:|Schritt 7-8|Index erstellt|BAM laden|Pipeline abgeschlossen|Workflow beendet/)
                printf "    +%7.2fs %s\n", secs(stamp) - first, substr(text, 1, 70)
        }' "$1"
}

# Alternating rounds, the best of each side, so a busy moment of the machine
# does not decide the ratio.
best_bash=""
best_engine=""
best_process=""
ratios=()
for round in $(seq 1 "${ROUNDS:-2}"); do
    sync
    b=$(run_bash "$round") || exit 1
    run_engine "$round"
    check_reads "bash round $round" "$root/bash-$round/reads.markdup.bam"
    check_reads "engine round $round" "$root/engine-$round/reads.markdup.bam"
    e=$(head -1 "$work/engine-$round.stdout")
    p=$(cat "$work/engine-$round.process")
    ratios+=("$(echo "$e / $b" | bc -l)")
    printf 'round %s: bash %.2fs engine %.2fs (whole engine process %.2fs) ratio %.3f\n' \
        "$round" "$b" "$e" "$p" "${ratios[-1]}"
    echo "  bash:   $(paste -sd' ' "$work/bash-$round.steps")"
    echo "  engine ($(grep '^workflow ended' "$work/engine-$round.log")), peak RSS of the engine process:" \
         "$(sed -n 's/^engine peak RSS: //p' "$work/engine-$round.log");" \
         "$(grep '^engine CPU' "$work/engine-$round.log")"
    engine_timeline "$root/engine-$round/.bench-session.log"
    [[ -z $best_bash || $(echo "$b < $best_bash" | bc) == 1 ]] && best_bash=$b
    [[ -z $best_engine || $(echo "$e < $best_engine" | bc) == 1 ]] && best_engine=$e
    [[ -z $best_process || $(echo "$p < $best_process" | bc) == 1 ]] && best_process=$p
    # Only the first round's outputs are kept for the summary: disk space.
    [[ $round == 1 ]] || rm -rf "$root/bash-$round" "$root/engine-$round"
done
echo "the engine's pipeline command:"
grep -m1 '\$ set -o pipefail' "$root/engine-1/.bench-session.log" | sed 's/^\[[^]]*\] /  /' | cut -c1-400
echo "BAM: $(stat -c %s "$root/engine-1/reads.markdup.bam") bytes (bash: $(stat -c %s "$root/bash-1/reads.markdup.bam"));" \
     "$((2 * pairs)) reads aligned on both sides in every round"
printf 'whole engine process %.2fs (start-up and model set-up included): ratio %.3f\n' \
    "$best_process" "$(echo "$best_process / $best_bash" | bc -l)"
# The two sides of one round ran next to each other, so the middle of the
# rounds' ratios is the other view on a machine whose load drifts.
printf 'median of the rounds'"'"' ratios %.3f\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
printf 'bash %.2fs  engine %.2fs  ratio engine/bash %.3f (target <= 1.05)\n' \
    "$best_bash" "$best_engine" "$(echo "$best_engine / $best_bash" | bc -l)"
