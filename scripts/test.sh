#!/usr/bin/env bash
# From a fresh clone: install the dependencies, configure, build and run every
# test. Exits non-zero on any failure. Prints the time of the build and of
# the tests, and the slowest files to compile.
#
# The tests run in the sanitizer tree, build-asan: clang with AddressSanitizer
# and UndefinedBehaviorSanitizer (scripts/sanitizer-tree.sh), which also
# holds the fuzzers; every header is compiled alone there too. One tree
# holds every check, so a machine of two cores builds the code once.
#   QV_PLAIN=1 scripts/test.sh   the same tests in build/ (GCC, optimised,
#                                with the benchmarks), the tree that
#                                scripts/run.sh runs.
# Compiled files are kept by ccache in ~/.cache/ccache, so a second build of
# the same sources (another clone, the next CI run) is quick; CCACHE_DISABLE=1
# turns that off.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# Paths below the clone are hashed relative to it, so clones share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

plain=${QV_PLAIN:-0}
if [ "$plain" = 1 ]; then
  build=build
  # Warnings are errors in both trees.
  flags=(-DQV_WERROR=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
         # The tests need no debug information, and leaving it out saves
         # about a third of the compile time; the code is what RelWithDebInfo
         # makes.
         -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
         -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
         # Each test program's tests run in four processes, as in the
         # sanitizer tree, instead of about 1,900 one by one
         # (cmake/QvModule.cmake).
         -DQV_TEST_SHARDS=4 -DQV_BUILD_BENCHMARKS=ON)
  cmake -S . -B "$build" -G Ninja "${flags[@]}"
else
  source scripts/sanitizer-tree.sh
  build=$asan_build
  configure_asan_tree
fi
TIMEFORMAT="test.sh: build took %0R s (CPU %0U s user + %0S s sys)"
time cmake --build "$build" -j "$jobs"
scripts/slowest-compiles.sh "$build" 25 || true
if [ "$plain" != 1 ]; then
  # Every header compiles alone in its own floor's view: with the standard
  # headers precompiled, clang takes half GCC's time.
  TIMEFORMAT="test.sh: header check took %0R s (CPU %0U s user + %0S s sys)"
  time cmake --build "$build" -j "$jobs" --target qv_header_check
fi
# Many tests wait on timers, servers and other processes: with twice as
# many running as cores, the cores stay busy (scripts/stress-tests.sh shows
# that the tests hold under that and a CPU hog besides).
test_jobs=$((2 * jobs))
# The X11 suite on private X servers, once bare and once with a window
# manager, a compositor and a panel; its tests fail instead of skipping.
# They take their display one at a time and wait on it much of that time,
# so both passes run beside the other tests, each on a server of its own;
# their output follows the other tests'.
x11_pass() {
  local log=$1
  shift
  (
    export QV_REQUIRE_X11=1
    time scripts/with-xvfb.sh "$@"
  ) >"$log" 2>&1
}
TIMEFORMAT="test.sh: X11 tests took %0R s (CPU %0U s user + %0S s sys)"
x11_pass "$build/x11-pass.log" ctest --test-dir "$build" --output-on-failure -j "$test_jobs" \
  --timeout 600 -L x11 -LE '^x11-2x$' &
x11_pid=$!
# Under a window manager only the display cases and the drops run: the
# shared tables assume that nobody but us moves the focus.
TIMEFORMAT="test.sh: X11 tests with a window manager took %0R s (CPU %0U s user + %0S s sys)"
x11_pass "$build/x11-wm-pass.log" --wm ctest --test-dir "$build" --output-on-failure -j "$test_jobs" \
  --timeout 600 -L x11 -R '^x11[.](X11|DropTest[.]|XdndSourceX11Test[.])' &
wm_pid=$!
# The goldens at scale 2 on a screen of a scale-2 laptop's size: the
# largest of their windows is wider than the others' 1280 px screen.
TIMEFORMAT="test.sh: X11 tests at scale 2 took %0R s (CPU %0U s user + %0S s sys)"
QV_XVFB_SIZE=2560x1600 x11_pass "$build/x11-2x-pass.log" ctest --test-dir "$build" \
  --output-on-failure -j "$test_jobs" --timeout 600 -L '^x11-2x$' &
x11_2x_pid=$!
failed=0
TIMEFORMAT="test.sh: tests took %0R s (CPU %0U s user + %0S s sys)"
time ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 600 -LE x11 || failed=1
wait "$x11_pid" || failed=1
cat "$build/x11-pass.log"
wait "$wm_pid" || failed=1
cat "$build/x11-wm-pass.log"
wait "$x11_2x_pid" || failed=1
cat "$build/x11-2x-pass.log"
exit "$failed"
