#!/usr/bin/env bash
# Installs every system package and pinned npm package the project needs.
# Idempotent: when everything is already present it changes nothing and prints nothing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libssl-dev libutf8proc-dev libzip-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev nlohmann-json3-dev
  clang libclang-rt-14-dev clang-format
  nodejs python3 zip unzip
  libjpeg-turbo-progs
  assimp-utils
  dpkg-dev file lintian man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Debian's npm conflicts with node distributions that bundle their own npm: ask for it only when absent.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "setup: installing ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Pinned npm packages (exact versions, lockfile) live in tools/npm: gltf-validator and meshoptimizer, whose
# archives the build hash-checks and ships behind native launchers, and gltfpack for the LOD benchmark only.
if [ -f "$here/tools/npm/package.json" ]; then
  if [ ! -f "$here/tools/npm/node_modules/.package-lock.json" ] ||
     ! cmp -s "$here/tools/npm/package-lock.json" "$here/tools/npm/.installed-lock"; then
    (cd "$here/tools/npm" && npm ci --silent --no-audit --no-fund >/dev/null)
    cp "$here/tools/npm/package-lock.json" "$here/tools/npm/.installed-lock"
  fi
fi
