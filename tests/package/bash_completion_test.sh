#!/usr/bin/env bash
# Sources the generated completion and completes command lines the way bash does on <TAB>.
#
# Usage: bash_completion_test.sh COMPLETION_SCRIPT
# shellcheck disable=SC1090
source "$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

complete -p orvo-character 2>/dev/null | grep -q -- '-F _orvo_character ' || fail "orvo-character has no completion"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvo-character-completion-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/characters"
touch "$work/sample.orvochar"

# complete EXPECTED WORD... : completes the last WORD (the word under the cursor) of the command line.
complete_line() {
  local expected="$1"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _orvo_character
  local actual
  actual="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' ')"
  [ "$actual" = "$expected" ] || fail "'$*<TAB>' gave '$actual', expected '$expected'"
}

commands_re="rebuild remove restore retry-failed-import revise-identity revise-identity-rgba revise-profile revise-rig revisions"
complete_line "$commands_re" orvo-character re
complete_line "$commands_re" orvo-character --directory "$work/characters" re
complete_line "$commands_re" orvo-character --directory = "$work/characters" --result-file x re
complete_line "--directory" orvo-character --di
complete_line "--directory --help --lod-tool --result-file" orvo-character --directory d --
complete_line "tool-info" orvo-character tool
complete_line "$work/characters" orvo-character --directory "$work/ch"
complete_line "$work/characters" orvo-character --directory = "$work/ch"
complete_line "$work/sample.orvochar" orvo-character --directory d install "$work/sa"
complete_line "balanced performance quality" orvo-character --directory d generate-lods in out digest ""
complete_line "performance" orvo-character --directory d generate-lods in out digest p
complete_line "fern" orvo-character --directory d revise-profile id f
complete_line "car" orvo-character --directory d revise-profile id fern c
complete_line "plane" orvo-character --directory d revise-profile id fern car hovercraft p
complete_line "" orvo-character --directory d revise-identity id portrait ""
complete_line "" orvo-character --directory d list ""
complete_line "" orvo-character --directory d rebuild id ""

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
