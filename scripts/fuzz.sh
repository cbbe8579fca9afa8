#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s).
# Not part of CI's default path. Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"; shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do t="${f#fuzz/}"; targets+=("${t%.cpp}"); done
fi

out=build-fuzz
mkdir -p "$out"
shopt -s globstar
probe_sources=(src/foundation/*.cpp src/probe/**/*.cpp)
for target in "${targets[@]}"; do
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -Isrc \
    "fuzz/$target.cpp" "${probe_sources[@]}" \
    -lz -lcrypto -lutf8proc -lzip -lexpat -o "$out/$target"
  corpus="fuzz/corpus-work/${target#fuzz_}"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${target#fuzz_}"
  echo "== $target for ${seconds}s =="
  "$out/$target" -max_total_time="$seconds" -max_len=65536 "$corpus" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")}
done
