#!/usr/bin/env bash
# Fetches the real footage that bench/watermark tunes on (listed, with package,
# licence and content, in bench/watermark/footage.tsv) from the Debian packages
# that ship it, into a cache folder that is never committed:
#   scripts/fetch-footage.sh [CACHE_DIR]      (default .cache/footage)
# Each package is downloaded with apt-get (not installed), the one file is
# taken out of it and checked against its recorded sha256. Clips already in
# the cache with the right checksum are kept, so a second run does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
MANIFEST=bench/watermark/footage.tsv
CACHE=${1:-${VELARIX_FOOTAGE_DIR:-.cache/footage}}
mkdir -p "$CACHE"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
WORK=$(mktemp -d)
# apt's download sandbox user must be able to write there.
chmod 0777 "$WORK"
trap 'rm -rf "$WORK"' EXIT

have() { [ -f "$1" ] && echo "$2  $1" | sha256sum --check --status; }

updated=no
failed=0
while IFS=$'\t' read -r name kind package path sha start licence shows; do
  case "$name" in '#'* | '') continue ;; esac
  target="$CACHE/$name.${path##*.}"
  if have "$target" "$sha"; then
    echo "have $name ($kind)"
    continue
  fi
  pkg=${package%% *}
  # A package that ships two clips is downloaded once.
  if ls "$WORK"/"${pkg}"_*.deb >/dev/null 2>&1; then
    :
  elif ! (cd "$WORK" && apt-get download -q "$pkg" >/dev/null 2>&1); then
    if [ "$updated" = no ]; then
      $SUDO apt-get update -qq
      updated=yes
    fi
    (cd "$WORK" && apt-get download -q "$pkg" >/dev/null 2>&1) || {
      echo "cannot download the Debian package $pkg for $name" >&2
      failed=$((failed + 1))
      continue
    }
  fi
  deb=$(ls "$WORK"/"${pkg}"_*.deb | head -n 1)
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$path" >"$target.part" || true
  if have "$target.part" "$sha"; then
    mv "$target.part" "$target"
    echo "got  $name ($kind) from $pkg: $shows [$licence]"
  else
    rm -f "$target.part"
    echo "$name: $path in $pkg is missing or has changed (sha256 differs)" >&2
    failed=$((failed + 1))
  fi
done <"$MANIFEST"

if [ "$failed" -gt 0 ]; then
  echo "$failed clip(s) could not be fetched" >&2
  exit 1
fi
echo "footage in $CACHE"
