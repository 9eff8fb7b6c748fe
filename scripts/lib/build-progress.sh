# The build's output as a user follows it. Sourced by scripts/run and by its test.
#
# pixqua_build_progress <terminal|plain> reads the build's output (CMake's and ninja's, with their
# errors) on its input. On a terminal the progress lines (ninja's "[n/N] ..." and CMake's "-- ...")
# take turns on one line, rewritten in place and cut to the terminal's width; every other line (a
# compiler's message, a failed command, ninja's summary) is printed whole on a line of its own. In
# plain mode (a log, a pipe) every line is printed as it comes.

pixqua_build_progress() {
  local mode="${1:-plain}" line status_shown=0 width
  width="${COLUMNS:-$(tput cols 2>/dev/null || echo 80)}"
  [[ "$width" =~ ^[0-9]+$ && "$width" -gt 1 ]] || width=80
  while IFS= read -r line || [[ -n "$line" ]]; do
    if [[ "$mode" != terminal ]]; then
      printf '%s\n' "$line"
    elif [[ "$line" =~ ^\[[0-9]+/[0-9]+\]\  || "$line" == "-- "* ]]; then
      printf '\r\033[K%s' "${line:0:$((width - 1))}"
      status_shown=1
    else
      if [[ $status_shown -eq 1 ]]; then printf '\r\033[K'; fi
      printf '%s\n' "$line"
      status_shown=0
    fi
  done
  # The last progress line stays, ended.
  if [[ $status_shown -eq 1 ]]; then printf '\n'; fi
  return 0
}
