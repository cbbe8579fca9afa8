#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake option ORVO_BUILD_FUZZ, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, two at a time by default.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]   (targets as named in fuzz/CMakeLists.txt)
# Each run grows fuzz/corpus-work/<target>/ from the seeds (fuzz/corpus/<target>/) and what earlier long runs grew
# (fuzz/grown/<target>/, refreshed by scripts/fuzz-minimize.sh), and uses fuzz/dictionaries/<target>.dict
# when present; ORVO_FUZZ_SEED fixes libFuzzer's seed. With ORVO_FUZZ_CPU=1 the seconds are the fuzzer's own
# CPU time rather than wall time, so a long run on a busy machine still gets its whole budget. A finding is
# written to build-fuzz/findings/<target>/ and fails the script: keep it under tests/crashers/<target>/ once
# fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-max-len.sh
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
  local target="$1" corpus="fuzz/corpus-work/$1" seeds="fuzz/corpus/$1" grown="fuzz/grown/$1"
  local dict="fuzz/dictionaries/$1.dict"
  local findings="$out/findings/$target" log="$out/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$out/logs"
  # In CPU-time mode libFuzzer runs unbounded and is stopped below.
  local wall_seconds="$seconds"; [ -n "${ORVO_FUZZ_CPU:-}" ] && wall_seconds=0
  local args=(-max_total_time="$wall_seconds" -max_len="$(fuzz_max_len "$target")" -timeout=20 -rss_limit_mb=2560
              -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$dict" ] && args+=(-dict="$dict")
  # A fixed seed makes a short run repeat the same inputs (the test script sets it); long runs leave it unset.
  [ -n "${ORVO_FUZZ_SEED:-}" ] && args+=(-seed="$ORVO_FUZZ_SEED")
  local dirs=("$corpus"); [ -d "$seeds" ] && dirs+=("$seeds"); [ -d "$grown" ] && dirs+=("$grown")
  local rc=0 cpu
  if [ -n "${ORVO_FUZZ_CPU:-}" ]; then
    "$out/fuzz/fuzz_$target" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 &
    local pid=$! tick; tick="$(getconf CLK_TCK)"
    # Poll the process's user and system time until it ends (a finding) or has had its budget; SIGINT makes
    # libFuzzer print its final statistics and exit 72. An ended child stays a zombie until waited for.
    while cpu="$(awk -v t="$tick" '$3 == "Z" {exit 1} {print int(($14 + $15) / t)}' "/proc/$pid/stat" 2>/dev/null)"; do
      if [ "$cpu" -ge "$seconds" ]; then kill -INT "$pid" 2>/dev/null || true; break; fi
      sleep 5
    done
    wait "$pid" || rc=$?
    [ "$rc" -eq 72 ] && rc=0
  else
    "$out/fuzz/fuzz_$target" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  fi
  if [ "$rc" -eq 0 ]; then
    echo "== $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, $(grep -oE 'cov: [0-9]+' "$log" | tail -1)${cpu:+, $cpu CPU seconds} =="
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
