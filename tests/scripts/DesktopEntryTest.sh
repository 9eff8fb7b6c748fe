#!/usr/bin/env bash
# The desktop entry made for a checkout at a path with the characters that break a command line or a
# sed program: every Exec and TryExec line names that path exactly, and the entry validates.
set -euo pipefail
root="$1"
source "$root/scripts/lib/desktop-entry.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work/odd & \"quoted\" 100% | \$HOME \`x\` \\back"
mkdir -p "$folder"
executable="$folder/pixqua"
: >"$executable"
chmod +x "$executable"

entry="$work/pixqua.desktop"
pixqua_desktop_entry "$root/resources/desktop/pixqua.desktop" "$executable" >"$entry"

failures=0
expect_line() {
  if ! grep -qxF -- "$1" "$entry"; then
    echo "missing line: $1" >&2
    failures=$((failures + 1))
  fi
}
# Written out by hand from the rules: inside the quotes \ " ` $ take a backslash and % doubles; then
# every backslash of the value doubles again as the file's string escape.
quoted="\"$work/odd & \\\\\"quoted\\\\\" 100%% | \\\\\$HOME \\\\\`x\\\\\` \\\\\\\\back/pixqua\""
expect_line "Exec=$quoted %U"
expect_line "Exec=$quoted --action CapturePhoto"
expect_line "Exec=$quoted --action EditLatestPhoto"
expect_line "TryExec=$work/odd & \"quoted\" 100% | \$HOME \`x\` \\\\back/pixqua"
if grep -q "@PIXQUA_EXEC@" "$entry"; then
  echo "a placeholder was left" >&2
  failures=$((failures + 1))
fi
# The same number of lines as the template: nothing in the path split or joined lines.
if [[ "$(wc -l <"$entry")" != "$(wc -l <"$root/resources/desktop/pixqua.desktop")" ]]; then
  echo "the entry has $(wc -l <"$entry") lines" >&2
  failures=$((failures + 1))
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  if ! desktop-file-validate "$entry"; then
    failures=$((failures + 1))
  fi
fi
if ((failures)); then
  echo "--- the entry:" >&2
  cat "$entry" >&2
  exit 1
fi
echo "desktop entry: ok"
