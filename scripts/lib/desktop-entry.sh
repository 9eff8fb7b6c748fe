# The desktop entry of an executable at any path. Sourced by scripts/run and by its test.
#
# A desktop entry's values are strings whose backslashes (and newlines, tabs, carriage returns) are
# escaped; an Exec value is, after that, a command line whose arguments may be double-quoted, inside
# which `"`, `` ` ``, `$` and `\` take a backslash; and a literal `%` is written `%%` (a single `%`
# starts a field code such as %U). The path goes in as data: no sed program or shell ever reads it.
# Desktops look for an Exec value's program before they undo its `%%`, so an entry whose program path
# holds a `%` never loads: the entry names a link in the user's data folder instead of the checkout.

# A desktop entry string holding $1.
pixqua_desktop_string() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//$'\n'/\\n}"
  text="${text//$'\t'/\\t}"
  text="${text//$'\r'/\\r}"
  printf '%s' "$text"
}

# $1 as one double-quoted argument of an Exec value, in its desktop entry string form.
pixqua_desktop_exec_argument() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//\"/\\\"}"
  text="${text//\`/\\\`}"
  text="${text//\$/\\\$}"
  text="${text//%/%%}"
  pixqua_desktop_string "\"$text\""
}

# Writes the entry of template $1 for executable $2 on stdout: "@PIXQUA_EXEC@" in quotes (an Exec
# argument) and a bare @PIXQUA_EXEC@ (TryExec, a plain string) become the path in each form.
pixqua_desktop_entry() {
  local template="$1" executable="$2" line
  local argument string
  argument="$(pixqua_desktop_exec_argument "$executable")"
  string="$(pixqua_desktop_string "$executable")"
  while IFS= read -r line || [[ -n "$line" ]]; do
    line="${line//"\"@PIXQUA_EXEC@\""/"$argument"}"
    line="${line//"@PIXQUA_EXEC@"/"$string"}"
    printf '%s\n' "$line"
  done <"$template"
}

# Makes (or replaces, in one step) the link through which the desktop entry starts executable $2,
# under data folder $1, and prints the link's path.
pixqua_desktop_launcher() {
  local data="$1" executable="$2" link
  link="$data/Pixqua/bin/pixqua"
  if [[ "$link" == *%* ]]; then
    echo "warning: the desktop entry cannot start a program whose path holds %: $link" >&2
  fi
  (umask 077 && mkdir -p "$data/Pixqua/bin")
  ln -sfn -- "$executable" "$link.new"
  mv -fT -- "$link.new" "$link"
  printf '%s' "$link"
}
