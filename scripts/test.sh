#!/usr/bin/env bash
# Set-up, then the whole test suite twice: a plain build and one under
# AddressSanitizer + UndefinedBehaviorSanitizer; then the fuzz targets are
# built with clang. Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CTEST_OUTPUT_ON_FAILURE=1
# Tests never touch the user's settings or fonts.
export QT_QPA_PLATFORM=offscreen

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --timeout 300
}

echo "== plain build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== sanitized build (ASan + UBSan)"
# Leak detection is on by default on this platform; it is not named here,
# so that a test program whose libraries cannot be leak-checked (the
# browser engine of the page container) can turn it off for itself.
ASAN_OPTIONS=strict_string_checks=1 \
LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQVR_SANITIZE=ON -DQVR_BUILD_BENCH=OFF

echo "== fuzz targets (clang)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQVR_BUILD_FUZZ=ON -DQVR_BUILD_TESTS=OFF -DQVR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

# Each fuzz target runs for a short while from its seed corpus (copied, so
# the tree's corpus stays as committed); any crash, leak or sanitizer
# report fails the run (undefined behaviour halts: the targets are built
# without recovery and UBSAN_OPTIONS says so again). A failing input is
# kept as build-fuzz/fuzz_<name>-crash-<hash>. The corpus copies, and the
# temporary folder each target is given as $TMPDIR (so that what a target
# that fails leaves there goes as well), live in one folder that is
# removed however the script ends.
fuzz_seconds=${QVR_FUZZ_SECONDS:-30}
fuzz_scratch=$(mktemp -d)
pids=()
fuzz_cleanup() {
  # Targets still running (the script stopped early) end first.
  ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$fuzz_scratch"
}
trap fuzz_cleanup EXIT
names=()
for bin in build-fuzz/fuzz/fuzz_*; do
  [[ -x "$bin" ]] || continue
  name=${bin##*/fuzz_}; name=${name%_fuzz}
  work="$fuzz_scratch/$name/corpus"
  mkdir -p "$work" "$fuzz_scratch/$name/tmp"
  [[ -d "fuzz/corpus/$name" ]] && cp -r "fuzz/corpus/$name/." "$work/"
  TMPDIR="$fuzz_scratch/$name/tmp" LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$bin" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$root/build-fuzz/fuzz_$name-" "$work" >"build-fuzz/fuzz_$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
fuzz_failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz target ${names[$i]} failed:"; tail -n 40 "build-fuzz/fuzz_${names[$i]}.log"
    fuzz_failed=1
  else
    echo "fuzz target ${names[$i]}: no failure in ${fuzz_seconds}s"
  fi
done
pids=()  # all waited for
((fuzz_failed == 0))

echo "== all suites passed"
