# Sourced by scripts/test.sh and scripts/fuzz.sh: the one sanitizer tree,
# build-asan. clang builds it with AddressSanitizer and UndefinedBehavior-
# Sanitizer; it runs every test and holds the libFuzzer programs, so the
# libraries are compiled once for both.
#
# Line tables are all a sanitizer report or a finding needs for its stack
# trace, and cost much less to compile and link than full debug data. A
# test program's tests run in a few processes rather than one each: a
# sanitized process is slow to start (QV_TEST_SHARDS, cmake/QvModule.cmake).
# Benchmarks are built in the plain tree only.
asan_build=build-asan
asan_flags=(-DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_BUILD_BENCHMARKS=OFF -DQV_WERROR=ON
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
            -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"
            -DQV_TEST_SHARDS=4)

# True when build-asan is already the tree above (an older one may have been
# made by GCC without the fuzzers).
asan_tree_ready() {
  [ -f "$asan_build/CMakeCache.txt" ] && grep -qx 'QV_FUZZ:BOOL=ON' "$asan_build/CMakeCache.txt"
}

configure_asan_tree() {
  local fresh=()
  if [ -f "$asan_build/CMakeCache.txt" ] && ! asan_tree_ready; then
    fresh=(--fresh)
  fi
  cmake "${fresh[@]}" -S . -B "$asan_build" -G Ninja "${asan_flags[@]}" "$@"
}
