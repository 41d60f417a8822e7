#!/usr/bin/env bash
# Installs every Debian package Velarix needs to build, run and test.
# Packages already present are left alone; nothing is downloaded outside apt.
#   scripts/install-deps.sh              build, run and test
#   scripts/install-deps.sh --packaging  also what scripts/package-test.sh uses
#   scripts/install-deps.sh --slurm      also a one-node Slurm cluster (tests/Slurm)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  # FFmpeg headers (the programs load the libraries at run time) and the libraries themselves
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libavdevice-dev
  libswscale-dev libswresample-dev libpostproc-dev libavcodec-extra
  # the ffmpeg/ffprobe programs make test fixtures and check outputs independently
  ffmpeg
  # Qt 6: core, SQL with SQLite, multimedia (audio sink), widgets for the GUI programs
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-multimedia-dev
  libgl-dev
  # the video widget draws with OpenGL where the display has it; the xcb
  # platform and Mesa's software OpenGL for windows on X (Xvfb in the tests)
  libqt6opengl6-dev qt6-qpa-plugins libgl1-mesa-dri
  # text drawing, font lookup and subtitles
  libfontconfig-dev fonts-liberation fonts-dejavu-core
  # tests; the sound capture's tests record from a PulseAudio server of their own
  googletest libgtest-dev libgmock-dev xvfb xauth pulseaudio
  # real pointer input on the tests' X display (XTEST, loaded at run time)
  libxtst6
  # fuzzing (scripts/fuzz.sh): clang and its runtime with libFuzzer
  clang-14 libclang-rt-14-dev
  # benchmarks (bench/player) compare the player with a general player,
  # watching the display for its window
  mpv libxcb1-dev
)
# Opt-in groups, on request only.
for arg in "$@"; do
  case "$arg" in
    # the Debian package and its checks (scripts/package-test.sh): dpkg-shlibdeps,
    # lintian, the AppStream and desktop-entry validators, man, the completion,
    # and xwininfo to see the installed programs' windows map on Xvfb
    --packaging) PACKAGES+=(dpkg-dev lintian appstream desktop-file-utils man-db bash-completion x11-utils xdg-utils) ;;
    # a one-node Slurm cluster's daemons and client with its authentication
    # (tests/Slurm, marking campaigns in scripts/slurm)
    --slurm) PACKAGES+=(slurm-wlm munge) ;;
    *) echo "install-deps.sh: unknown option $arg (known: --packaging, --slurm)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}"
