#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  - unit tests and fuzz-seed replays under AddressSanitizer and UBSan (gcc),
#  - each libFuzzer target for a bounded time (clang, ASan + UBSan),
#  - each benchmark once, briefly, so they stay runnable (release build).
# FUZZ_SECONDS sets the time per fuzz target (default 30, 0 skips fuzzing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

jobs=$(nproc)
# Fuzzing shares one budget (FUZZ_BUDGET, default 300 s) across all targets,
# at most 30 s each; FUZZ_SECONDS fixes the time per target instead.
fuzz_budget=${FUZZ_BUDGET:-300}
fuzz_seconds=${FUZZ_SECONDS:-auto}
build=${ZK_BUILD_DIR:-$root/build}

cmake -S . -B "$build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_SANITIZE=ON -DZK_TESTS=ON -DZK_FUZZ=ON -DZK_BENCH=OFF >/dev/null
cmake --build "$build/asan" -j "$jobs"

# Targets of a build tree whose names start with a prefix.
targets() { cmake --build "$1" --target help | sed -n "s/^\.\.\. \($2[A-Za-z0-9_]*\).*/\1/p"; }

cmake -S . -B "$build/release" -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_FUZZ=OFF -DZK_BENCH=ON >/dev/null
# The release tree only serves the benchmarks (and the working directory they read).
cmake --build "$build/release" -j "$jobs" --target zk_run $(targets "$build/release" bench_)

if [ "$fuzz_seconds" != 0 ] && command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B "$build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_SANITIZE=ON -DZK_TESTS=OFF -DZK_FUZZ=ON -DZK_BENCH=OFF >/dev/null
  cmake --build "$build/fuzz" -j "$jobs" --target $(targets "$build/fuzz" fuzz_)
fi

echo "== benchmarks (smoke run)"
for b in "$build"/release/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "-- $(basename "$b")"
  # Some benchmarks draw with GL: give every one a display.
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1024x768x24" "$b" --benchmark_min_time=0.01 >/dev/null
  else
    "$b" --benchmark_min_time=0.01 >/dev/null
  fi
done

if [ -d "$build/fuzz/fuzz" ] && [ "$fuzz_seconds" = auto ]; then
  n=$(find "$build/fuzz/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | wc -l)
  fuzz_seconds=$(( n > 0 ? fuzz_budget / n : 30 ))
  [ "$fuzz_seconds" -gt 30 ] && fuzz_seconds=30
  [ "$fuzz_seconds" -lt 3 ] && fuzz_seconds=3
fi
if [ -d "$build/fuzz/fuzz" ] && [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  for f in "$build"/fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f"); name=${name#fuzz_}
    work=$(mktemp -d)
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
    echo "-- $name"
    "$f" "$work" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
         -artifact_prefix="$build/fuzz/crash-$name-" >"$build/fuzz/$name.log" 2>&1 \
      || { tail -n 60 "$build/fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
    rm -rf "$work"
  done
fi

echo "== unit tests (ASan + UBSan)"
cd "$build/asan"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests labelled "gl" open windows: they run in one virtual X display. Mesa's
# software renderer and GLUT allocate at exit, so leak checking stays on only
# for the headless tests.
ctest -j "$jobs" --output-on-failure --timeout 900 -LE gl
if ctest -N -L gl | grep -q "Total Tests: [1-9]"; then
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    xvfb-run -a -s "-screen 0 1024x768x24" ctest -j "$jobs" --output-on-failure --timeout 900 -L gl
fi
