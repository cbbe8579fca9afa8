#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what .clang-format makes of it, and names the files.
# Fix with: git ls-files -z 'src/*' 'tests/*' 'bench/*' 'fuzz/*' 'tools/command_docs/*' | grep -z -E '\.(c|h|cpp|hpp)$' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z 'src/*' 'tests/*' 'bench/*' 'fuzz/*' 'tools/command_docs/*' | grep -z -E '\.(c|h|cpp|hpp)$')
if ! report="$(clang-format --dry-run --Werror "${files[@]}" 2>&1)"; then
  echo "format: these files differ from .clang-format:" >&2
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
