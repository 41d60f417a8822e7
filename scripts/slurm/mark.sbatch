#!/bin/bash
# One marked copy per recipient of a signature set, as a Slurm array job: task
# K marks INPUT with the signature on line K of SET/recipients.tsv (written by
# "velarix-cli gensig --count") into OUT/NAME-INDEX.EXT, NAME the input's name
# without extension, INDEX the signature's number, EXT the profile's.
#
#   sbatch --array=1-$(wc -l < SET/recipients.tsv)%20 --cpus-per-task=2 \
#     scripts/slurm/mark.sbatch SET INPUT OUT ["PROFILE"]
#
# PROFILE is a profile description (default "Matroska Video"); VELARIX_CLI
# names the program (default: velarix-cli on the PATH). Without Slurm the same
# script marks one copy, e.g. four at a time on one machine:
#   seq 1 "$(wc -l < SET/recipients.tsv)" | xargs -P 4 -I{} \
#     env SLURM_ARRAY_TASK_ID={} scripts/slurm/mark.sbatch SET INPUT OUT
#
# Safe to re-run: a task whose copy is complete is skipped. Complete means
# that OUT/NAME-INDEX.EXT exists, that its marker OUT/.NAME-INDEX.EXT.done
# (written only after the copy took its name) records this very signature
# file, input, profile and the copy's size, and that velarix-cli probe reads
# the copy. Anything else is marked again.
#
# Safe to cancel: the copy is converted under a hidden staging name and takes
# its final name only when the conversion ended well, so a cancelled, failed
# or killed task leaves nothing under a final name. SIGTERM and SIGINT reach
# velarix-cli, which stops cleanly; the stopped copy is then removed.
#
# Exit codes: 0 marked or already complete, 1 failed, 2 wrong usage, 143/130
# stopped by SIGTERM/SIGINT.
#SBATCH --job-name=velarix-mark
#SBATCH --cpus-per-task=2
#SBATCH --output=velarix-mark-%A_%a.log
set -uo pipefail

usage() {
  echo "usage: mark.sbatch SET INPUT OUT [PROFILE] (with SLURM_ARRAY_TASK_ID set)" >&2
  exit 2
}
[ $# -ge 3 ] && [ $# -le 4 ] || usage
set_dir=$1 input=$2 out_dir=$3 profile=${4:-Matroska Video}
cli=${VELARIX_CLI:-velarix-cli}
task=${SLURM_ARRAY_TASK_ID:-}
case "$task" in '' | *[!0-9]* | 0) echo "mark.sbatch: SLURM_ARRAY_TASK_ID must be a line number (1, 2, ...)" >&2; exit 2 ;; esac

list="$set_dir/recipients.tsv"
[ -f "$list" ] || { echo "mark.sbatch: no $list (write the set with velarix-cli gensig --count)" >&2; exit 2; }
[ -f "$input" ] || { echo "mark.sbatch: no input $input" >&2; exit 2; }
line=$(sed -n "${task}{p;q}" "$list")
[ -n "$line" ] || { echo "mark.sbatch: $list has no line $task" >&2; exit 2; }
sig_name=${line%%$'\t'*}
recipient=${line#*$'\t'}
case "$sig_name" in */* | .* | '') echo "mark.sbatch: line $task of $list names no signature file" >&2; exit 2 ;; esac
sig="$set_dir/$sig_name"
[ -f "$sig" ] || { echo "mark.sbatch: no $sig" >&2; exit 2; }

# The profile's extension, from the program's own list (tab-separated).
ext=$("$cli" profiles | awk -F'\t' -v p="$profile" '$3 == p { print $4; exit }')
case "$ext" in .?*) ;; *) echo "mark.sbatch: no profile \"$profile\" with a file extension" >&2; exit 2 ;; esac
base=$(basename -- "$input")
name=${base%.*}
index=${sig_name%.sig}
mkdir -p -- "$out_dir" || exit 1
final="$out_dir/$name-$index$ext"
marker="$out_dir/.$name-$index$ext.done"
staging="$out_dir/.$name-$index.staging$ext"

# What the marker records: the signature file's bytes, the input as it is now,
# the profile, then the copy's size. A change to any of them redoes the copy.
recipe() {
  printf 'signature %s\ninput %s %s\nprofile %s\n' \
    "$(sha256sum < "$sig" | cut -d' ' -f1)" \
    "$(realpath -- "$input")" "$(stat -c '%s %Y' -- "$input")" "$profile"
}
expected=$(recipe)
if [ -f "$final" ] && [ -f "$marker" ] &&
  [ "$(cat -- "$marker")" = "$expected"$'\n'"size $(stat -c %s -- "$final")" ] &&
  "$cli" probe "$final" > /dev/null 2>&1; then
  echo "mark.sbatch: $final is complete for $recipient; skipped"
  exit 0
fi

# Any marker is void from here on; a staging file is what a killed task left.
rm -f -- "$marker" "$staging"
threads=${SLURM_CPUS_PER_TASK:-0}
echo "mark.sbatch: marking $final for $recipient with $threads threads"

# velarix-cli runs as a child so that the copy can be moved into place after
# it ends. Slurm signals every process of a cancelled task, velarix-cli
# included; a signal for this script alone (scancel --batch, kill, Ctrl+C) is
# passed on after a second, unless velarix-cli has ended by then, so that a
# signal that reached both does not count twice (a second one would make the
# program abort instead of stopping; either way the copy is discarded).
"$cli" convert --profile "$profile" --threads "$threads" --watermark "$sig" "$input" "$staging" &
child=$!
signalled=
forward() {
  signalled=$1
  ( sleep 1; kill -0 "$child" 2> /dev/null && kill "-$1" "$child" 2> /dev/null ) &
}
trap 'forward TERM' TERM
trap 'forward INT' INT
while :; do
  wait "$child"
  status=$?
  # wait returns early (above 128) when a trapped signal arrives.
  kill -0 "$child" 2> /dev/null || break
done
trap - TERM INT

if [ "$status" -ne 0 ] || [ -n "$signalled" ]; then
  rm -f -- "$staging"
  echo "mark.sbatch: $final not made (velarix-cli exit $status${signalled:+, SIG$signalled})" >&2
  case "$signalled" in TERM) exit 143 ;; INT) exit 130 ;; esac
  [ "$status" -ge 128 ] && exit "$status"
  exit 1
fi
# The copy takes its name in one step, then the marker says it is complete.
mv -f -- "$staging" "$final" || { rm -f -- "$staging"; exit 1; }
printf '%s\nsize %s\n' "$expected" "$(stat -c %s -- "$final")" > "$marker.tmp" &&
  mv -f -- "$marker.tmp" "$marker" || exit 1
echo "mark.sbatch: $final marked for $recipient"
