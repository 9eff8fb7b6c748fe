#!/usr/bin/env bash
# scripts/setup stops, naming the piece, when something the build, the tests or the application need at
# run time is not brought by the package list, or is not there after installing. Run on copies of the
# lists: this machine keeps everything it has.
set -uo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect_stop <name> <text the message must hold> — runs setup with the copies in $work.
expect_stop() {
  local output status
  output="$(PIXQUA_DEPS="$work/deps.txt" PIXQUA_RUNTIME="$work/runtime.txt" "$root/scripts/setup" 2>&1)"
  status=$?
  if [[ $status -eq 0 ]]; then
    echo "$1: setup passed" >&2; failures=$((failures + 1))
  elif ! grep -qF -- "$2" <<<"$output"; then
    echo "$1: the message does not say \"$2\":" >&2; echo "$output" >&2; failures=$((failures + 1))
  fi
}

# A package left out of the list: each piece it brings is named, with the package.
grep -vx 'weston' "$root/scripts/deps.txt" >"$work/deps.txt"
cp "$root/scripts/runtime.txt" "$work/runtime.txt"
expect_stop "weston left out" "weston-screenshooter (bin, for the Wayland present tests (reading the screen)): its package weston is not named in deps.txt"

# A piece its package did not bring: each list holds the one piece and its package, as the project's
# list names it (setup asks the package manager about every package listed, the larger part of its time).
only_package() { grep -x "$1" "$root/scripts/deps.txt" >"$work/deps.txt"; }
only_package xauth
printf 'bin pixqua-no-such-program xauth a test of the check\n' >"$work/runtime.txt"
expect_stop "a program not there" "pixqua-no-such-program (bin, for a test of the check) is missing although xauth was installed"
only_package fonts-lato
printf 'font NoSuchFace-Regular.ttf fonts-lato a test of the check\n' >"$work/runtime.txt"
expect_stop "a font not there" "NoSuchFace-Regular.ttf (font, for a test of the check) is missing"
only_package libqt6gui6
printf 'qt platforms/libqnosuch.so libqt6gui6 a test of the check\n' >"$work/runtime.txt"
expect_stop "a Qt plugin not there" "platforms/libqnosuch.so (qt, for a test of the check) is missing"

# The project's own lists pass.
if ! output="$("$root/scripts/setup" 2>&1)"; then
  echo "the project's lists: setup stopped:" >&2; echo "$output" >&2; failures=$((failures + 1))
fi
exit $((failures > 0))
