#!/usr/bin/env bash
# The main job: sets up the machine (if needed), builds the tool and runs it against a fresh character
# directory, printing each JSON result.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "${ORVO_JOBS:-2}" orvo-character >/dev/null

directory="${1:-sample-characters}"
tool=build/orvo-character
echo "\$ orvo-character tool-info"
"$tool" tool-info
echo "\$ orvo-character --directory $directory list"
"$tool" --directory "$directory" list || true
