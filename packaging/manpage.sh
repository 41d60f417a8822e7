#!/bin/sh
# Writes the manual page of a program from its --help, so that the page says
# what the program says and nothing else:
#   manpage.sh OUT PROGRAM NAME VERSION DATE SUMMARY SEE_ALSO
# OUT is the page to write (compressed as Debian wants it when it ends in
# .gz), PROGRAM the built program, NAME its installed name, SUMMARY the line
# of the NAME section, SEE_ALSO the related pages ("velarix-cli(1), ...").
#
# The help text's shape: "Usage: ..." lines, then paragraphs separated by
# blank lines. A paragraph that is a heading line ("Options:", "Files:") and
# indented lines becomes a section of that name; one that begins
# "Exit codes:" becomes EXIT STATUS. Lines at the left margin are running
# text, indented lines are kept as they are. A program with a "Commands:"
# section gets each command's own "PROGRAM COMMAND --help" in that section.
set -eu
[ $# -eq 7 ] || { echo "usage: $0 OUT PROGRAM NAME VERSION DATE SUMMARY SEE_ALSO" >&2; exit 2; }
out=$1 program=$2 name=$3 version=$4 date=$5 summary=$6 seealso=$7
# Written beside OUT and renamed once complete, so a failed run leaves no page.
tmp="$out.tmp$$"
trap 'rm -f "$tmp" "$tmp.gz"' EXIT

LC_ALL=C awk -v program="$program" -v name="$name" -v version="$version" \
  -v date="$date" -v summary="$summary" -v seealso="$seealso" '
# roff: backslashes printed as such, a dash that begins a word is a minus
# (options stay copyable), and no line may begin with a control character.
function esc(s,    out, i, c, prev) {
  gsub(/\\/, "\\e", s)
  out = ""; prev = " "
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "-" && (prev ~ /[ ("\[|=,]/ || prev == "-"))
      out = out "\\-"
    else
      out = out c
    prev = c
  }
  if (out ~ /^[.\047]/)
    out = "\\&" out
  return out
}
function quoted(s) { gsub(/"/, "\\(dq", s); return "\"" s "\"" }
function shellword(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }

# Reads the help text of "program args" into L[1..n].
function readhelp(args,    cmd, line, n) {
  cmd = shellword(program) " " args " --help"
  n = 0
  while ((cmd | getline line) > 0)
    L[++n] = line
  if (close(cmd) != 0) {
    print "manpage.sh: " cmd " failed" > "/dev/stderr"
    exit 1
  }
  return n
}

# Prints the usage lines from L[i] on; returns the index after them.
function usage(i, n,    line) {
  print ".nf"
  while (i <= n && L[i] != "") {
    line = L[i++]
    sub(/^Usage: */, "", line)
    sub(/^ +/, "", line)
    split(line, w, " ")
    print "\\fB" esc(w[1]) "\\fR" esc(substr(line, length(w[1]) + 1))
  }
  print ".fi"
  return i
}

# Prints the paragraphs L[i..n]. top: sections may begin (the page itself,
# not a command of it). Returns nothing; collects command names in CMDS.
function body(i, n, top,    line, verbatim, heading, section) {
  verbatim = 0; section = ""
  for (; i <= n; i++) {
    line = L[i]
    if (line == "") {
      if (verbatim) { print ".fi"; verbatim = 0 }
      continue
    }
    if (L[i - 1] == "") {
      # a paragraph begins
      if (top && line ~ /^[A-Z][A-Za-z ]*:$/ && L[i + 1] ~ /^ /) {
        heading = toupper(substr(line, 1, length(line) - 1))
        print ".SH " quoted(heading); section = heading
        continue
      }
      if (line ~ /^Exit codes: /) {
        if (top) { print ".SH \"EXIT STATUS\""; section = "EXIT STATUS" }
        else print ".PP"
        if (top) sub(/^Exit codes: /, "", line)
        else { sub(/^Exit codes:/, "", line); line = "\\fBExit codes:\\fR" esc(line); print line; continue }
      } else if (line !~ /^ /) {
        print ".PP"
      }
    }
    if (line ~ /^ /) {
      if (!verbatim) { print ".nf"; verbatim = 1 }
      if (section == "COMMANDS" && line ~ /^  [a-z]+( |$)/) {
        split(line, w, " ")
        if (!(w[1] in SEEN)) { SEEN[w[1]] = 1; CMDS[++ncmds] = w[1] }
      }
    } else if (verbatim) {
      print ".fi"; print ".PP"; verbatim = 0
    }
    print esc(line)
  }
  if (verbatim) print ".fi"
}

END {
  n = readhelp("")
  print ".\\\" Generated from \"" name " --help\" by packaging/manpage.sh; do not edit."
  print ".TH " quoted(toupper(name)) " 1 " quoted(date) " " quoted("Velarix " version) " \"User Commands\""
  print ".nh"
  print ".ad l"
  print ".SH NAME"
  print esc(name) " \\- " esc(summary)
  print ".SH SYNOPSIS"
  i = usage(1, n)
  print ".SH DESCRIPTION"
  body(i, n, 1)
  if (ncmds > 0) {
    print ".SH \"COMMAND DETAILS\""
    for (c = 1; c <= ncmds; c++) {
      delete L
      m = readhelp(shellword(CMDS[c]))
      print ".SS " quoted(name " " CMDS[c])
      j = usage(1, m)
      body(j, m, 0)
    }
  }
  print ".SH \"SEE ALSO\""
  print esc(seealso)
}
' /dev/null >"$tmp"
case $out in
  *.gz) gzip -9n <"$tmp" >"$tmp.gz" && mv "$tmp.gz" "$tmp" ;;
esac
mv "$tmp" "$out"
