#!/usr/bin/env bash
# Runs the whole test suite again and again under load, to catch the tests
# that fail only now and then: ctest with more jobs than cores, beside a CPU
# and disk hog (stress-ng), both pinned to the same cores. Prints a line per
# round and, at the end, every test that failed; the output of each failed
# test is kept under <build>/stress/cores-<cpus>/. Exits non-zero when
# anything failed.
# Expects a built tree (scripts/test.sh builds one) and stress-ng, which
# scripts/install-deps.sh installs.
#
#   scripts/stress-tests.sh [-n rounds] [-c cpus] [-j jobs] [-b build]
#                           [--hog-cpu n] [--hog-io n] [-R regex]
#     -n   rounds (default 20)
#     -c   cores to pin to, a taskset list such as 6,7 or 0-3 (default all)
#     -j   ctest jobs (default twice the pinned cores)
#     -b   build folder (default build)
#     --hog-cpu / --hog-io   stress-ng CPU and disk workers (default one CPU
#          worker per pinned core and one disk worker; 0 for none)
#     -R   only the tests whose names match, as ctest -R
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=20
cpus=""
jobs=""
build=build
hog_cpu=""
hog_io=1
filter=()

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    -c) cpus=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    -R) filter=(-R "$2"); shift 2 ;;
    --hog-cpu) hog_cpu=$2; shift 2 ;;
    --hog-io) hog_io=$2; shift 2 ;;
    -h | --help) usage ;;
    *) echo "stress: unknown argument '$1'" >&2; usage ;;
  esac
done

command -v stress-ng >/dev/null || { echo "stress: stress-ng is missing (scripts/install-deps.sh)" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress: '$build' is no built tree" >&2; exit 2; }
if [ -z "$cpus" ]; then
  cpus=$(taskset -cp $$ | sed 's/.*: //')
fi
cores=$(taskset -c "$cpus" nproc)
[ -n "$jobs" ] || jobs=$((2 * cores))
[ -n "$hog_cpu" ] || hog_cpu=$cores

# One folder per core list, so that runs on other cores can go on beside.
out="$build/stress/cores-$cpus"
rm -rf "$out"
mkdir -p "$out/hog"
out=$(cd "$out" && pwd)

hog_pid=""
stop_hog() {
  if [ -n "$hog_pid" ]; then
    kill "$hog_pid" 2>/dev/null || true
    wait "$hog_pid" 2>/dev/null || true
    hog_pid=""
  fi
  rm -rf "$out/hog"
}
trap stop_hog EXIT
trap 'exit 130' INT TERM

hog=()
[ "$hog_cpu" -gt 0 ] && hog+=(--cpu "$hog_cpu")
[ "$hog_io" -gt 0 ] && hog+=(--hdd "$hog_io" --hdd-bytes 64M)
if [ ${#hog[@]} -gt 0 ]; then
  taskset -c "$cpus" stress-ng "${hog[@]}" --temp-path "$out/hog" --timeout 0 \
    >"$out/hog.log" 2>&1 &
  hog_pid=$!
fi

echo "stress: $rounds rounds on cores $cpus ($cores), ctest -j $jobs," \
  "hog: $hog_cpu CPU and $hog_io disk workers; output in $out"

failures=()
for round in $(seq 1 "$rounds"); do
  log="$out/round-$round.log"
  start=$SECONDS
  status=0
  taskset -c "$cpus" ctest --test-dir "$build" -j "$jobs" --timeout 600 --output-on-failure \
    "${filter[@]}" >"$log" 2>&1 || status=$?
  took=$((SECONDS - start))
  # Read from the round's own output: a run beside this one shares the
  # build folder's Testing/ records.
  failed=()
  mapfile -t failed < <(sed -n '/^The following tests FAILED:/,$p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p')
  if [ "$status" -ne 0 ] && [ ${#failed[@]} -eq 0 ]; then
    failed=("(ctest itself, status $status)")
  fi
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || true)
  echo "round $round: ${took} s, ${summary:-no summary}"
  for name in "${failed[@]}"; do
    # The block ctest prints for a failed test runs from its result line
    # to the next result line.
    awk -v name="$name" '
      /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { keep = (index($0, " " name " ") > 0) }
      /^[0-9]+% tests passed/ { keep = 0 }
      keep' "$log" >"$out/round-$round-${name//\//_}.log"
    echo "  failed: $name ($out/round-$round-${name//\//_}.log)"
    failures+=("round $round: $name")
  done
done

stop_hog
if [ ${#failures[@]} -eq 0 ]; then
  echo "stress: $rounds rounds, no failure"
  exit 0
fi
echo "stress: ${#failures[@]} failures in $rounds rounds:"
printf '  %s\n' "${failures[@]}"
exit 1
