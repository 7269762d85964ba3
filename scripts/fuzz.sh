#!/usr/bin/env bash
# Runs the libFuzzer programs (fuzz/) of the sanitizer tree, build-asan
# (clang, AddressSanitizer, UndefinedBehaviorSanitizer; scripts/sanitizer-
# tree.sh), each for the given number of seconds (default 30) on a copy of
# its seed corpus, QV_FUZZ_JOBS (default: the number of processors) at a
# time. The tree that `scripts/test.sh` built is used as it is; without
# one, it is configured the same way here. Exits non-zero when any of them
# finds a crash, leak, time-out, memory blow-up or sanitizer error; the
# input that did it stays under build-asan/fuzz-run/<name>/findings/.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
jobs=${QV_FUZZ_JOBS:-$(nproc)}

scripts/install-deps.sh

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
source scripts/sanitizer-tree.sh
build=$asan_build
if ! asan_tree_ready; then
  configure_asan_tree >/dev/null
fi
TIMEFORMAT="fuzz.sh: build took %0R s (CPU %0U s user + %0S s sys)"
time cmake --build "$build" --target qv_fuzzers -j "$(nproc)"
scripts/slowest-compiles.sh "$build" 25 || true
declare -A max_len=()
names=()
while read -r name longest; do
  names+=("$name")
  max_len[$name]=${longest:-0}
done <"$build/fuzz/fuzzers.txt"

# Files the fuzzed code writes go to memory when it can.
scratch=$(mktemp -d /dev/shm/qv-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_dir="$PWD/$build/fuzz-run"
run_one() {
  local name=$1 dir="$run_dir/$1"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/findings" "$scratch/$name"
  cp fuzz/corpus/"$name"/* "$dir/corpus/"
  local rc=0 longest=()
  [ "${max_len[$name]}" != 0 ] && longest=(-max_len="${max_len[$name]}")
  # The tree is the sanitizer tests' one, built at -O0: one picture at the
  # decoders' size limit takes tens of seconds there, so the per-input
  # bound that tells a hang is 120 s rather than 20.
  TMPDIR="$scratch/$name" "$build/fuzz/${name}_fuzzer" "${longest[@]}" \
    -max_total_time="$seconds" -timeout=120 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

echo "Fuzzing ${#names[@]} targets for ${seconds} s each, ${jobs} at a time"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '%-18s %9s %9s %9s %7s\n' target "cov seed" "cov end" "exec/s" "new"
for name in "${names[@]}"; do
  dir="$run_dir/$name"
  log="$dir/log"
  seed=$(grep -m1 'INITED' "$log" | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)
  end=$(grep 'DONE' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  printf '%-18s %9s %9s %9s %7s\n' "$name" "${seed:--}" "${end:--}" "${rate:--}" "${added:--}"
  if [ "$(cat "$dir/rc")" != 0 ]; then
    failed=1
    echo "  FAILED (exit $(cat "$dir/rc")); log: $log"
    grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error' "$log" | head -5 | sed 's/^/  /' || true
    for finding in "$dir"/findings/*; do
      [ -e "$finding" ] && echo "  input: $finding"
    done
  fi
done
exit "$failed"
