#!/usr/bin/env bash
# The Debian package as a user gets it: builds it from a finished build
# (scripts/test.sh makes build/), checks it with lintian, the desktop-entry
# and AppStream validators, installs it with apt, runs the installed
# velarix-cli on a generated clip, starts the installed Velarix and
# VelarixPlayer from their menu entries on an Xvfb display of its own and
# waits for their windows, reads the manual page and the completion, then
# purges the package and checks that nothing of it is left under /usr.
#   scripts/package-test.sh [BUILD_DIR]
# Installs and removes the package "velarix" on this machine (as root, or
# with sudo); refuses to run while that package is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath -m "${1:-build}")
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

bash scripts/install-deps.sh --packaging

step() { echo "== $*"; }
fail() {
  echo "package-test: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' velarix 2>/dev/null | grep -q 'installed'; then
  fail "the package velarix is installed already; remove it first (apt-get purge velarix)"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velarix-package-XXXXXX")
INSTALLED=0
XVFB_PID=""
PROGRAM_PID=""
cleanup() {
  # Only what this script started, by pid.
  if [ -n "$PROGRAM_PID" ]; then kill "$PROGRAM_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  if [ "$INSTALLED" = 1 ]; then $SUDO apt-get purge -y -qq velarix >/dev/null 2>&1 || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The programs use a home and configuration of their own.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

step "Building the package"
bash scripts/build.sh "$BUILD_DIR"
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/deb" >"$WORK/cpack.log") || {
  cat "$WORK/cpack.log" >&2
  fail "cpack failed"
}
DEB=$(echo "$WORK"/deb/velarix_*.deb)
[ -f "$DEB" ] || fail "cpack made no velarix_*.deb"
dpkg-deb --field "$DEB"

step "lintian"
# Every tag is shown; an error or a warning fails the test.
lintian --fail-on error,warning --display-info --pedantic "$DEB"

step "Installing $(basename "$DEB")"
find /usr -xdev | sort >"$WORK/usr-before"
INSTALLED=1
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >"$WORK/apt.log" 2>&1 || {
  cat "$WORK/apt.log" >&2
  fail "apt-get install failed"
}
for program in Velarix VelarixPlayer velarix-cli; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  version=$("$program" --version)
  [ "$version" = "$program $(dpkg-query -W -f='${Version}' velarix | sed 's/-[^-]*$//')" ] ||
    fail "$program --version says \"$version\""
done

step "Desktop entries and metainfo"
for id in org.velarix.Velarix org.velarix.VelarixPlayer; do
  desktop=/usr/share/applications/$id.desktop
  metainfo=/usr/share/metainfo/$id.metainfo.xml
  [ -f "$desktop" ] && [ -f "$metainfo" ] || fail "$desktop or $metainfo is missing"
  report=$(desktop-file-validate "$desktop" 2>&1) || true
  [ -z "$report" ] || fail "desktop-file-validate $desktop: $report"
  appstreamcli validate --no-net --pedantic "$metainfo" ||
    fail "appstreamcli validate $metainfo"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $id.desktop"
  [ -f "/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$desktop").svg" ] ||
    fail "the icon of $desktop is missing"
done

step "The installed velarix-cli on a generated clip"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 \
  -c:v mpeg4 -q:v 2 -c:a mp2 -shortest "$WORK/clip.mkv"
velarix-cli probe "$WORK/clip.mkv" | grep -qx 'width: 320' || fail "velarix-cli probe"
velarix-cli gensig --text "Package test" "$WORK/mark.sig"
velarix-cli convert --profile "Matroska Video" --watermark "$WORK/mark.sig" "$WORK/clip.mkv" "$WORK/marked.mkv" \
  2>"$WORK/convert.log" || {
  cat "$WORK/convert.log" >&2
  fail "velarix-cli convert"
}
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$WORK/marked.mkv")" = 320 ] ||
  fail "ffprobe does not read the converted clip"
velarix-cli detect "$WORK/marked.mkv" "$WORK/mark.sig" | tail -n 1 | grep -q '^detected: Package test' ||
  fail "velarix-cli detect did not find the watermark"

step "The installed programs from their menu entries, on Xvfb"
# A display number of Xvfb's own choosing, so that no other display is used.
# Without -noreset the server resets when its last client leaves: a program
# started just after the one before it ended could find no display.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  sleep 0.1
done
[ -s "$WORK/display" ] || fail "Xvfb named no display within 10 s"
export DISPLAY=":$(head -n 1 "$WORK/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# Starts the Exec line of a desktop file (FILE for its %f) and waits until a
# window of its StartupWMClass is mapped; then ends it.
start_entry() {
  local desktop=$1 file=${2-} exec_line class word id
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  local argv=()
  for word in $exec_line; do
    case $word in
      %f | %F | %u | %U) [ -z "$file" ] || argv+=("$file") ;;
      %*) ;;
      *) argv+=("$word") ;;
    esac
  done
  "${argv[@]}" >"$WORK/$class.log" 2>&1 &
  PROGRAM_PID=$!
  for _ in $(seq 1 150); do
    kill -0 "$PROGRAM_PID" 2>/dev/null || {
      cat "$WORK/$class.log" >&2
      fail "${argv[*]} ended before its window appeared"
    }
    for id in $(xwininfo -root -tree 2>/dev/null | awk -v c="\"$class\")" 'index($0, c) { print $1 }'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        echo "${argv[*]}: window $id ($(xwininfo -id "$id" | sed -n 's/^xwininfo: Window id: [^ ]* //p')) is mapped"
        kill "$PROGRAM_PID"
        wait "$PROGRAM_PID" 2>/dev/null || true
        PROGRAM_PID=""
        return 0
      fi
    done
    sleep 0.2
  done
  cat "$WORK/$class.log" >&2
  fail "no window of ${argv[*]} (class $class) was mapped within 30 s"
}
start_entry /usr/share/applications/org.velarix.Velarix.desktop
start_entry /usr/share/applications/org.velarix.VelarixPlayer.desktop "$WORK/marked.mkv"
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""

step "Manual pages and completion"
for program in Velarix VelarixPlayer velarix-cli; do
  page=$(MANPAGER=cat MANWIDTH=80 man "$program" 2>&1) || fail "man $program: $page"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
    grep -qx "$section" <<<"$page" || fail "man $program has no $section"
  done
done
page=$(MANPAGER=cat MANWIDTH=80 man velarix-cli)
for command in profiles probe gensig convert detect; do
  grep -q "^   velarix-cli $command\$" <<<"$page" || fail "man velarix-cli does not describe $command"
done
# The completion as bash-completion loads it on demand, and what it offers.
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader velarix-cli
  complete -p velarix-cli
  offer() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _velarix_cli velarix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf "%s|" "${COMPREPLY[@]}"; echo
  }
  offer velarix-cli con
  offer velarix-cli convert --wat
  offer velarix-cli convert --profile "Matroska\\ V"
  offer velarix-cli profiles --category Au
')
echo "$completion"
expected='complete -F _velarix_cli velarix-cli
convert|
--watermark|
Matroska Video|
Audio|'
[ "$completion" = "$expected" ] || fail "the completion offers something else than expected"

step "Purging the package"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velarix >"$WORK/apt.log" 2>&1 || {
  cat "$WORK/apt.log" >&2
  fail "apt-get purge failed"
}
INSTALLED=0
find /usr -xdev | sort >"$WORK/usr-after"
left=$(comm -13 "$WORK/usr-before" "$WORK/usr-after")
[ -z "$left" ] || fail "left under /usr after the purge: $left"
step "The package passed: $(basename "$DEB")"
