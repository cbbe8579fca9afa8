#!/usr/bin/env bash
# Folds what long fuzz runs grew (fuzz/corpus-work/<target>/, never committed) into fuzz/grown/<target>/, the
# committed set the short runs and the seed replay test start from. libFuzzer's merge keeps the smallest inputs that
# together reach every edge the seeds, the old grown set and the work corpus reach; hit counts are ignored
# (-use_counters=0), which keeps the set a fraction of the size for the same edges. Inputs the seeds already cover are
# left out, so fuzz/grown/ holds only what the seeds do not reach.
# Usage: scripts/fuzz-minimize.sh [target...]   (default: every target with a work corpus)
# Run scripts/fuzz.sh first: it builds the targets this replays.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-max-len.sh
out="${ORVO_FUZZ_BUILD:-build-fuzz}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find fuzz/corpus-work -mindepth 1 -maxdepth 1 -type d -printf '%f\n' 2>/dev/null | sort)
fi

mkdir -p "$out/logs"
for target in "${targets[@]}"; do
  fuzzer="$out/fuzz/fuzz_$target" seeds="fuzz/corpus/$target" grown="fuzz/grown/$target"
  [ -x "$fuzzer" ] || { echo "no fuzz target built at $fuzzer: run scripts/fuzz.sh first" >&2; exit 1; }
  staging="$(mktemp -d "fuzz/.grown-$target.XXXXXX")"
  # The merge keeps everything already in its output folder and adds only inputs with new edges: starting it from a
  # copy of the seeds makes it skip what they cover, and the copies are removed again below.
  [ -d "$seeds" ] && cp "$seeds"/* "$staging"/
  inputs=(); for dir in "$grown" "fuzz/corpus-work/$target"; do [ -d "$dir" ] && inputs+=("$dir"); done
  "$fuzzer" -merge=1 -use_counters=0 -max_len="$(fuzz_max_len "$target")" -timeout=20 -rss_limit_mb=2560 \
    "$staging" "${inputs[@]}" >"$out/logs/minimize-$target.log" 2>&1 \
    || { rm -rf "$staging"; echo "== $target: merge failed (see $out/logs/minimize-$target.log) =="; exit 1; }
  if [ -d "$seeds" ]; then for seed in "$seeds"/*; do rm -f "$staging/$(basename "$seed")"; done; fi
  # The old set is moved aside before the new one takes its name, so neither is ever half there.
  [ -d "$grown" ] && mv "$grown" "$staging.old"
  if [ -n "$(ls -A "$staging")" ]; then mkdir -p fuzz/grown && mv "$staging" "$grown"; else rmdir "$staging"; fi
  rm -rf "$staging.old"
  echo "== $target: $(find "$grown" -type f 2>/dev/null | wc -l) grown inputs =="
done
