#!/usr/bin/env bash
# orvo-character(1) renders without a single man or groff warning, has its sections, and names every command
# and option that the executable's own help shows.
#
# Usage: man_page_test.sh PAGE TOOL
page="$1"
tool="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man -l reports: $warnings"

# Wide enough that no entry wraps.
text="$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$page" 2>/dev/null)"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS RESULT "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "no section $section"
done

help="$("$tool" --help)"
mapfile -t commands < <(sed -n '/^commands:/,$p' <<<"$help" | tail -n +2 | awk '{print $1}')
[ "${#commands[@]}" -gt 30 ] || fail "the tool's help lists only ${#commands[@]} commands"
for command in "${commands[@]}"; do
  grep -qE "^ +$command( |\$)" <<<"$text" || fail "command $command is not described"
done
mapfile -t options < <(grep -oE '^  (-h, )?--[a-z-]+' <<<"$help" | sed 's/^  //')
for option in "${options[@]}"; do
  grep -qE "^ +$option( |\$)" <<<"$text" || fail "option $option is not described"
done

[ "$failures" -eq 0 ] && echo "ok: ${#commands[@]} commands, ${#options[@]} options"
exit $((failures > 0))
