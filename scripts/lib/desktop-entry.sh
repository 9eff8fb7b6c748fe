# The desktop entry of an executable at any path. Sourced by scripts/run and by its test.
#
# A desktop entry's values are strings whose backslashes (and newlines, tabs, carriage returns) are
# escaped; an Exec value is, after that, a command line whose arguments may be double-quoted, inside
# which `"`, `` ` ``, `$` and `\` take a backslash; and a literal `%` is written `%%` (a single `%`
# starts a field code such as %U). The path goes in as data: no sed program or shell ever reads it.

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
