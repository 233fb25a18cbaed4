#!/usr/bin/env bash
# Measures what fuzzing reaches: runs each target for SECONDS (default 120)
# on one worker from a copy of its seed corpus and crashers, then replays the
# corpus it grew once (-runs=0) and prints one row a target: the edges and
# features that replay covers, the inputs that add to them (of all the
# corpus's files), and the executions a second of the session. Uses the fuzz preset's build, as run-all.sh makes it.
# FUZZ_FROM_NOTHING=1 starts from an empty corpus instead, which shows what a
# target's mutators find on their own.
#
#   fuzz/coverage.sh [SECONDS] [TARGET...]    TARGET: standard talven korvane mirtok
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(standard talven korvane mirtok)
bin_dir=${FUZZ_BIN_DIR:-build/fuzz/bin}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
max_len() { [[ $1 == mirtok ]] && echo 67000 || echo 16384; }

printf '%-10s %8s %9s %12s %7s\n' target edges features inputs/files exec/s
for t in "${targets[@]}"; do
  corpus=$work/$t/corpus
  mkdir -p "$corpus" "$work/$t/tmp"
  if [[ ${FUZZ_FROM_NOTHING:-0} != 1 ]]; then
    cp -r fuzz/corpus/"$t"/. "$corpus"/
    [[ -d fuzz/crashers/$t ]] && cp -r fuzz/crashers/"$t"/. "$corpus"/
  fi
  TMPDIR=$work/$t/tmp "$bin_dir/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$work/$t/session" 2>&1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/session")
  TMPDIR=$work/$t/tmp "$bin_dir/fuzz_$t" -runs=0 -max_len="$(max_len "$t")" "$corpus" >"$work/$t/replay" 2>&1
  inited=$(grep -m1 -E '(INITED|DONE) cov:' "$work/$t/replay")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$inited")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$inited")
  kept=$(sed -E 's/.* corp: ([0-9]+).*/\1/' <<<"$inited")
  printf '%-10s %8s %9s %12s %7s\n' "$t" "$cov" "$ft" "$kept/$(find "$corpus" -type f | wc -l)" $((runs / seconds))
done
