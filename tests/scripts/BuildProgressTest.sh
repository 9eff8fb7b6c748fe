#!/usr/bin/env bash
# What scripts/run shows of its build: on a terminal the progress on one line rewritten in place and
# every error line whole; in a log every line. The build's status comes through the pipe, so that a
# failed build stops scripts/run.
set -uo pipefail
root="$1"
source "$root/scripts/lib/build-progress.sh"
failures=0
fail() { echo "$1" >&2; failures=$((failures + 1)); }

build_output() {
  printf '%s\n' '-- Configuring done' '[1/3] Building CXX object a.o' '[2/3] Building CXX object b.o' \
    'FAILED: b.o' 'b.cpp:3:1: error: expected ;' 'ninja: build stopped: subcommand failed.'
  return 1
}
clear=$'\r\033[K'

# On a terminal.
output="$(build_output | COLUMNS=20 pixqua_build_progress terminal)"
status=$?
[[ $status -eq 1 ]] || fail "terminal: the build's status $status did not come through the pipe"
expected="${clear}-- Configuring done${clear}[1/3] Building CXX ${clear}[2/3] Building CXX ${clear}FAILED: b.o
b.cpp:3:1: error: expected ;
ninja: build stopped: subcommand failed."
[[ "$output" == "$expected" ]] || fail "terminal: shown $(printf '%q' "$output"), expected $(printf '%q' "$expected")"

# The last progress line ends with a line break once the build is done.
output="$(printf '[1/1] Linking pixqua\n' | COLUMNS=80 pixqua_build_progress terminal; echo end)"
[[ "$output" == "${clear}[1/1] Linking pixqua"$'\n'"end" ]] || fail "terminal: the last line is left open: $(printf '%q' "$output")"

# In a log.
output="$(build_output | pixqua_build_progress plain)"
[[ "$output" == "$(build_output)" ]] || fail "plain: shown $(printf '%q' "$output")"
exit $((failures > 0))
