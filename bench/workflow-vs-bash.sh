#!/usr/bin/env bash
# The same samtools/bcftools workflow run by bash and by the workflow engine
# (bin/veltor_workflow_bench), side by side; prints the wall times and the
# ratio engine/bash (the engine adds its journal, checkpoint, output hashing,
# BGZF checks and manifest).
#
#   bench/workflow-vs-bash.sh [build-folder] [read-pairs]
#
# Generates a 5 Mb two-chromosome reference and read pairs with wgsim, then
# aligns with bwa mem, sorts and indexes, calls variants, and runs flagstat
# and stats. Needs bwa, samtools, bcftools, tabix, wgsim and python3.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
pairs=${2:-200000}
threads=$(( $(nproc) < 8 ? $(nproc) : 8 ))
engine="$build/bin/veltor_workflow_bench"
[[ -x $engine ]] || { echo "missing $engine (build target veltor_workflow_bench)" >&2; exit 1; }
for tool in bwa samtools bcftools tabix wgsim python3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltor-workflow-bench.XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
data="$work/root/data"
mkdir -p "$data"

echo "generating reference and $pairs read pairs in $work ..."
python3 - "$data/ref.fa" <<'PY'
import random, sys
random.seed(11)
with open(sys.argv[1], "w") as out:
    for name, length in (("chr1", 3_000_000), ("chr2", 2_000_000)):
        out.write(f">{name}\n")
        seq = "".join(random.choice("ACGT") for _ in range(length))
        for i in range(0, length, 60):
            out.write(seq[i:i + 60] + "\n")
PY
wgsim -S 5 -N "$pairs" -1 150 -2 150 -r 0.001 "$data/ref.fa" "$data/r1.fq" "$data/r2.fq" >/dev/null 2>&1
bwa index "$data/ref.fa" 2>/dev/null
samtools faidx "$data/ref.fa"

# One step per line; OUT is the run's output folder.
commands() {
    local out=$1
    cat <<CMDS
bwa mem -t $threads "$data/ref.fa" "$data/r1.fq" "$data/r2.fq" 2>/dev/null | samtools sort -@ $threads -o "$out/S.bam" - && samtools index "$out/S.bam"
bcftools mpileup --threads $threads -f "$data/ref.fa" "$out/S.bam" 2>/dev/null | bcftools call -mv -Oz -o "$out/S.vcf.gz" && tabix -p vcf "$out/S.vcf.gz"
samtools flagstat "$out/S.bam" > "$out/S.flagstat.txt"
samtools stats "$out/S.bam" > "$out/S.stats.txt"
CMDS
}

run_bash() {
    local out="$work/root/bash-$1"
    mkdir -p "$out"
    commands "$out" > "$work/bash-$1.cmds"
    local start end
    start=$(date +%s.%N)
    local step=0 s0 s1
    while IFS= read -r line; do
        step=$((step + 1))
        s0=$(date +%s.%N)
        bash -o pipefail -c "$line" 2>> "$work/bash-$1.log"
        s1=$(date +%s.%N)
        echo "step $step: $(echo "$s1 - $s0" | bc) s" >> "$work/bash-$1.steps"
    done < "$work/bash-$1.cmds"
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

run_engine() {
    local out="$work/root/engine-$1"
    mkdir -p "$out"
    commands "$out" > "$work/engine-$1.cmds"
    VELTOR_TEST_ROOT="$work/root" "$engine" "$out" "$work/engine-$1.cmds" 2> "$work/engine-$1.log" \
        || { cat "$work/engine-$1.log" >&2; exit 1; }
}

# Alternating rounds, the best of each side, so a busy moment of the machine
# does not decide the ratio.
best_bash=""
best_engine=""
for round in 1 2; do
    sync
    b=$(run_bash "$round")
    e=$(run_engine "$round")
    echo "round $round: bash ${b}s engine ${e}s"
    echo "  bash:   $(paste -sd' ' "$work/bash-$round.steps")"
    echo "  engine: $(grep '^step' "$work/engine-$round.log" | paste -sd' ')"
    [[ -z $best_bash || $(echo "$b < $best_bash" | bc) == 1 ]] && best_bash=$b
    [[ -z $best_engine || $(echo "$e < $best_engine" | bc) == 1 ]] && best_engine=$e
done
bam_size=$(stat -c %s "$work/root/engine-1/S.bam")
manifest=$(find "$work/root/engine-1" -maxdepth 1 -name '*_pipeline-run-manifest.json' | head -1)
echo "BAM: $bam_size bytes; outputs hashed in the engine's manifest: $(grep -c '"sha256"' "$manifest")"
printf 'bash %.2fs  engine %.2fs  ratio engine/bash %.3f (target <= 1.05)\n' \
    "$best_bash" "$best_engine" "$(echo "$best_engine / $best_bash" | bc -l)"
