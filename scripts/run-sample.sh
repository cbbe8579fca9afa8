#!/usr/bin/env bash
# The main job: sets up the machine (if needed), builds the tool in its packaged layout (the executable
# with validators/ beside it) and installs the sample character into a fresh character directory,
# printing the provenance record. Run it again to see the second install keep the retained source and
# replace the cache with identical bytes.
#
# Usage: scripts/run-sample.sh [CHARACTER_DIRECTORY]   (default: ./sample-characters)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "${ORVO_JOBS:-2}" orvo-character gltf_validator_package >/dev/null

directory="${1:-sample-characters}"
tool=build/orvo-character
package=examples/sample-walker.orvochar

cache="$directory/sample-walker.orcc"
before=$( [ -f "$cache" ] && sha256sum "$cache" | cut -d' ' -f1 || echo "none")

echo "\$ orvo-character --directory $directory install $package"
"$tool" --directory "$directory" install "$package"

after=$(sha256sum "$cache" | cut -d' ' -f1)
echo
echo "cache $cache: before $before, after $after"
ls -l "$directory"
