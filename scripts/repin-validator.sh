#!/usr/bin/env bash
# Re-pins the linux-x86_64 glTF Validator launcher (PINNED_BUILD_SHA256_LINUX_X86_64 in
# src/validator/pins.hpp) after an intended change of the toolchain that builds it: compiler, binutils,
# C library headers, node (ORVO_NODE_EXECUTABLE: its path, and its version, since the launcher embeds a code
# cache that node made), the command-line script or the launcher.
#
# Usage: scripts/repin-validator.sh [BUILD_DIR]      (default: build)
#
# Builds the launcher and its code cache twice from scratch in BUILD_DIR and refuses when the two builds
# differ (the pin is only meaningful for a reproducible build), then writes the new digest into pins.hpp.
# Review the change and commit it; the next build checks the launcher against it and writes the manifest.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
pins="$here/src/validator/pins.hpp"
launcher="$build/validator-launcher/gltf_validator"
code_cache="$build/validator-launcher/gltf_validator.jscache"

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "repin-validator: $build is not a configured build folder (cmake -S . -B $build -G Ninja)" >&2
  exit 2
fi

build_launcher() {
  rm -f "$launcher" "$code_cache"
  cmake --build "$build" --target gltf_validator_launcher_unpinned >/dev/null
  sha256sum "$launcher" | cut -d' ' -f1
}

first="$(build_launcher)"
second="$(build_launcher)"
if [ "$first" != "$second" ]; then
  echo "repin-validator: two builds of the launcher differ ($first, $second); fix reproducibility first" >&2
  exit 1
fi

python3 - "$pins" "$first" <<'PY'
import re, sys
path, digest = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
pattern = re.compile(r'(std::string_view PINNED_BUILD_SHA256_LINUX_X86_64 =\s*")([0-9a-f]{64})(")')
match = pattern.search(text)
if not match:
    sys.exit("repin-validator: PINNED_BUILD_SHA256_LINUX_X86_64 not found in " + path)
old = match.group(2)
open(path, "w", encoding="utf-8").write(text[:match.start(2)] + digest + text[match.end(2):])
print(f"PINNED_BUILD_SHA256_LINUX_X86_64: {old} -> {digest}")
PY
echo "Review and commit src/validator/pins.hpp, then build again."
