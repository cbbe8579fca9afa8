# Sourced by the fuzz scripts. fuzz_max_len TARGET prints the longest input libFuzzer may make or load for TARGET:
# ORVO_FUZZ_MAX_LEN (default 64 KiB), raised to the target's longest seed. libFuzzer cuts every input it loads to
# this length, so a bound below a seed's size would mean the whole seed (the sample character's real model, for
# the compiler) is never run by the fuzzer at all.
fuzz_max_len() {
  local max_len="${ORVO_FUZZ_MAX_LEN:-65536}" longest
  longest="$(find "fuzz/corpus/$1" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -1)"
  if [ "${longest:-0}" -gt "$max_len" ]; then max_len="$longest"; fi
  echo "$max_len"
}
