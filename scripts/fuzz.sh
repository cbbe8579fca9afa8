#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake option ORVO_BUILD_FUZZ, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, two at a time by default.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]   (targets as named in fuzz/CMakeLists.txt)
# Each run grows fuzz/corpus-work/<target>/ from fuzz/corpus/<target>/ and uses fuzz/dictionaries/<target>.dict
# when present; ORVO_FUZZ_SEED fixes libFuzzer's seed. A finding is written to build-fuzz/findings/<target>/ and fails the script: keep it under
# tests/crashers/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"; shift || true
jobs="${ORVO_JOBS:-2}"
out="${ORVO_FUZZ_BUILD:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVO_BUILD_FUZZ=ON -DORVO_BUILD_TESTS=OFF ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"} >/dev/null
ninja -C "$out" -j "$jobs" fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^orvo_add_fuzz_target(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi

run_target() {
  local target="$1" corpus="fuzz/corpus-work/$1" seeds="fuzz/corpus/$1" dict="fuzz/dictionaries/$1.dict"
  local findings="$out/findings/$target" log="$out/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$out/logs"
  local args=(-max_total_time="$seconds" -max_len="${ORVO_FUZZ_MAX_LEN:-65536}" -timeout=20 -rss_limit_mb=2560
              -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$dict" ] && args+=(-dict="$dict")
  # A fixed seed makes a short run repeat the same inputs (the test script sets it); long runs leave it unset.
  [ -n "${ORVO_FUZZ_SEED:-}" ] && args+=(-seed="$ORVO_FUZZ_SEED")
  local dirs=("$corpus"); [ -d "$seeds" ] && dirs+=("$seeds")
  if "$out/fuzz/fuzz_$target" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then
    echo "== $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, $(grep -oE 'cov: [0-9]+' "$log" | tail -1) =="
  else
    echo "== $target: FINDING (see $log and $findings) =="; tail -40 "$log"; return 1
  fi
}

status=0
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || status=1; running=$((running - 1)); fi
done
while [ "$running" -gt 0 ]; do wait -n || status=1; running=$((running - 1)); done
exit "$status"
