#!/usr/bin/env bash
# The desktop entry made for a checkout at a path with the characters that break a command line or a
# sed program: every Exec and TryExec line names that path exactly, and the entry validates. The entry
# scripts/run installs names the launcher link, which GLib's parser loads and starts with a file.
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

# The launcher: a link in a data folder with a space in its path, to an executable in the odd folder
# that writes down the arguments it is started with.
data="$work/data home"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/started.tmp" && mv "%s/started.tmp" "%s/started"\n' \
  "$work" "$work" "$work" >"$executable"
launcher="$(pixqua_desktop_launcher "$data" "$executable")"
if [[ "$launcher" != "$data/Pixqua/bin/pixqua" || "$(readlink -- "$launcher")" != "$executable" ]]; then
  echo "the launcher $launcher does not lead to $executable" >&2
  failures=$((failures + 1))
fi
# Made again for another build, the link follows.
launcher="$(pixqua_desktop_launcher "$data" "$executable")"
installed="$work/installed.desktop"
pixqua_desktop_entry "$root/resources/desktop/pixqua.desktop" "$launcher" >"$installed"
if command -v desktop-file-validate >/dev/null 2>&1 && ! desktop-file-validate "$installed"; then
  failures=$((failures + 1))
fi
if command -v gio >/dev/null 2>&1; then
  picture="$work/a picture & 100%.jpg"
  : >"$picture"
  if ! gio launch "$installed" "$picture"; then
    echo "GLib does not start the installed entry" >&2
    failures=$((failures + 1))
  else
    # gio launch does not wait for the program: the test waits for what it writes, a while at most.
    tries=0
    while [[ ! -e "$work/started" ]] && ((tries++ < 400)); do sleep 0.05; done
    # GLib hands a local file to %U as its path.
    if [[ "$(cat "$work/started" 2>/dev/null)" != "$picture" ]]; then
      echo "started with: $(cat "$work/started" 2>/dev/null || echo nothing)" >&2
      failures=$((failures + 1))
    fi
  fi
fi
if ((failures)); then
  echo "--- the entry:" >&2
  cat "$entry" >&2
  exit 1
fi
echo "desktop entry: ok"
