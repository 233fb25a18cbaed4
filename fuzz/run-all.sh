#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target for SECONDS each
# (default 30) on a copy of its seed corpus and crashers, so the checked-in
# corpus does not grow. Fails when any target finds a crash, a leak, a
# timeout or a broken invariant; what it found is kept in build/fuzz/findings/.
#
#   fuzz/run-all.sh [SECONDS] [TARGET...]    TARGET: standard talven korvane mirtok
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(standard talven korvane mirtok)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
failed=()

# Longest input worth trying: the rotation tool takes files up to 66614 bytes.
max_len() { [[ $1 == mirtok ]] && echo 67000 || echo 16384; }

for t in "${targets[@]}"; do
  bin=build/fuzz/bin/fuzz_$t
  if [[ ! -x $bin ]]; then
    echo "fuzz_$t: not built" >&2
    failed+=("$t")
    continue
  fi
  corpus=$work/$t/corpus
  mkdir -p "$corpus" "$work/$t/tmp" "$work/$t/artifacts"
  cp -r fuzz/corpus/"$t"/. "$corpus"/
  [[ -d fuzz/crashers/$t ]] && cp -r fuzz/crashers/"$t"/. "$corpus"/
  log=$work/$t/log
  # TMPDIR holds the targets' scratch folders, so they go with the copy.
  if TMPDIR=$work/$t/tmp "$bin" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz_$t: FAILED" >&2
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
    mkdir -p "$findings/$t"
    cp "$log" "$findings/$t/"
    cp -r "$work/$t/artifacts"/. "$findings/$t/" 2>/dev/null || true
    failed+=("$t")
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]} (inputs and logs in $findings/)" >&2
  exit 1
fi
