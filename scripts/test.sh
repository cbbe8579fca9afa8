#!/usr/bin/env bash
# Sets up the machine (if needed), builds the project and runs the whole test suite twice: once as built
# for users and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== formatting =="
bash scripts/check-format.sh

jobs="${ORVO_JOBS:-2}"
run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DORVO_WERROR=ON "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900)
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DORVO_SANITIZE=ON
echo "== fuzzing: a short run of every target =="
ORVO_FUZZ_SEED="${ORVO_FUZZ_SEED:-1}" bash scripts/fuzz.sh "${ORVO_FUZZ_SECONDS:-20}"
