#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it with dpkg-deb -x into a temporary root (nothing
# is installed on the machine) and uses it from there as a user would: tool-info through the /usr/bin link
# reports the packaged layout ("frozen"), the sample character installs with the packaged validator, and
# lintian reports no error.
#
# Usage: deb_test.sh BUILD_DIR
set -uo pipefail
build="$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvo-character-package-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb="$(echo "$work"/out/orvo-character_*.deb)"
[ -f "$deb" ] || { echo "FAIL: no package in $work/out"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

depends="$(dpkg-deb -f "$deb" Depends)"
for dependency in nodejs libc6 libzip4 libssl3; do
  grep -qE "(^|, )$dependency( |,|\$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
tool="$root/usr/bin/orvo-character"
[ "$(readlink "$tool")" = "../lib/orvo-character/orvo-character" ] || fail "/usr/bin/orvo-character is not the link"
for file in usr/lib/orvo-character/validators/gltf_validator usr/lib/orvo-character/validators/gltf_validator.manifest.json \
  usr/lib/orvo-character/helpers/orvo-character-lod \
  usr/share/man/man1/orvo-character.1.gz usr/share/bash-completion/completions/orvo-character \
  usr/share/doc/orvo-character/copyright usr/share/doc/orvo-character/changelog.gz; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done

# The packaged validator, found beside the link's target, not one named by the environment.
info="$(env -u ORVO_GLTF_VALIDATOR "$tool" tool-info)" || fail "tool-info failed: $info"
grep -q '"frozen": true' <<<"$info" || fail "tool-info through the link is not frozen: $info"

characters="$work/characters"
sample="$root/usr/share/orvo-character/examples/sample-walker.orvochar"
result="$(cd "$work" && env -u ORVO_GLTF_VALIDATOR "$tool" --directory "$characters" install "$sample")" ||
  fail "installing the sample failed: $result"
grep -q '"ok": true' <<<"$result" || fail "install did not report ok: $result"
[ -f "$characters/sample-walker.orcc" ] || fail "no sample-walker.orcc after the install"

# Errors fail; warnings and the rest are shown for the log.
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (scripts/setup.sh installs it)"; exit 1; }
lintian_output="$(lintian --fail-on error "$deb" 2>&1)"
lintian_status=$?
grep -v "running with root privileges" <<<"$lintian_output"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
