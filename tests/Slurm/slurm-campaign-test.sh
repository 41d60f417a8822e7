#!/usr/bin/env bash
# A marking campaign on a real Slurm cluster of one node, this machine:
# installs slurm-wlm and munge (scripts/install-deps.sh --slurm), starts
# munged, slurmctld and slurmd as root with a configuration of their own in a
# temporary folder (all on localhost, nothing of the system's own Slurm or
# munge set-up is used), submits scripts/slurm/mark.sbatch as an array job for
# 8 recipients of a short clip, and checks every copy with ffprobe and that
# "velarix-cli detect COPY SET" names its own recipient and nobody else. Then
# a re-run skips the complete copies, and a cancelled task leaves nothing
# under a final name. The daemons are ended by their process ids.
#
#   tests/Slurm/slurm-campaign-test.sh [BUILD_DIR]     (default: build)
#
# Exit codes: 0 passed or skipped (a "SKIP:" line says why Slurm could not
# start), 1 failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath -- "${1:-build}")
cli="$build/bin/velarix-cli"
mark="$root/scripts/slurm/mark.sbatch"

skip() {
  echo "SKIP: slurm-campaign-test: $*"
  exit 0
}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
note() { echo "slurm-campaign-test: [${SECONDS}s] $*"; }

[ -x "$cli" ] || { echo "FAIL: no $cli (build first)"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "the test cluster's daemons run as root, and this user is not root"
bash scripts/install-deps.sh --slurm > /dev/null ||
  skip "slurm-wlm and munge could not be installed (scripts/install-deps.sh --slurm failed)"
for program in munged slurmctld slurmd sbatch squeue sinfo scancel scontrol ffmpeg ffprobe python3; do
  command -v "$program" > /dev/null || skip "$program is not installed"
done

tmp=$(mktemp -d /tmp/velarix-slurm.XXXXXX)
chmod 755 "$tmp"
export SLURM_CONF="$tmp/slurm.conf"
pids=()

# The cluster's job processes first (by the ids slurmd lists), then the daemons.
cleanup() {
  set +e
  if [ -n "${slurmd_pid:-}" ] && kill -0 "$slurmd_pid" 2> /dev/null; then
    scancel --quiet --full --signal=KILL --cluster=velarixtest --user=root > /dev/null 2>&1
    for pid in $(scontrol listpids 2> /dev/null | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1 }'); do
      kill -KILL "$pid" 2> /dev/null
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2> /dev/null
  done
  for _ in $(seq 1 50); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2> /dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2> /dev/null; done
  wait 2> /dev/null
  if [ "$failed" -ne 0 ]; then
    for log in "$tmp"/log/*.log "$tmp"/jobs/*.log; do
      [ -f "$log" ] && { echo "---- $log"; tail -n 30 "$log"; }
    done
  fi
  rm -rf -- "$tmp"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# munge: a key and a socket of our own.
mkdir -p "$tmp/munge" "$tmp/log" "$tmp/state" "$tmp/spool" "$tmp/jobs"
chmod 700 "$tmp/munge"
head -c 1024 /dev/urandom > "$tmp/munge/munge.key"
chmod 400 "$tmp/munge/munge.key"
socket="$tmp/munge/munge.socket"
munged --foreground --force --key-file="$tmp/munge/munge.key" --socket="$socket" \
  --pid-file="$tmp/munge/munged.pid" --seed-file="$tmp/munge/munged.seed" \
  --log-file="$tmp/log/munged.log" > "$tmp/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || skip "munged did not start: $(tail -n 3 "$tmp/log/munged.out" "$tmp/log/munged.log" 2> /dev/null | tr '\n' ' ')"

cpus=$(nproc)
cat > "$SLURM_CONF" << EOF
ClusterName=velarixtest
SlurmctldHost=localhost
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
KillWait=10
MailProg=/bin/true
TmpFS=$tmp
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -c -f "$SLURM_CONF" > "$tmp/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" > "$tmp/log/slurmd.out" 2>&1 &
slurmd_pid=$!
pids+=("$slurmd_pid")
state=
for _ in $(seq 1 300); do
  state=$(sinfo -h -n localhost -o %T 2> /dev/null)
  case "$state" in idle* | mixed* | allocated*) break ;; esac
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2> /dev/null ||
      skip "a Slurm daemon ended at start: $(tail -n 3 "$tmp"/log/slurm*.out "$tmp"/log/slurm*.log 2> /dev/null | tr '\n' ' ')"
  done
  sleep 0.1
done
case "$state" in idle* | mixed* | allocated*) ;; *)
  skip "the node did not come up within 30 s (state \"$state\"): $(tail -n 3 "$tmp/log/slurmd.log" 2> /dev/null | tr '\n' ' ')"
  ;;
esac
note "one-node cluster up ($cpus processors)"

# The campaign: a short clip, 8 recipients, one array task each.
clip="$tmp/film.mkv"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=f=440 -t 3 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$clip" || { echo "FAIL: no clip"; exit 1; }
set_dir="$tmp/set"
"$cli" gensig --count 8 --text "Recipient {n}" "$set_dir" 2> /dev/null || { echo "FAIL: gensig"; exit 1; }
out="$tmp/out"

# Waits (at most $2 seconds) until job $1 has left the queue.
wait_job() {
  for _ in $(seq 1 "$(($2 * 5))"); do
    [ -z "$(squeue -h -j "$1" 2> /dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}

submit() {
  sbatch --parsable --array="$1" --cpus-per-task=1 --output="$tmp/jobs/%A_%a.log" \
    --export=ALL,VELARIX_CLI="$cli" "$mark" "$set_dir" "$2" "$out" "Matroska Video"
}

job=$(submit 1-8 "$clip") || { echo "FAIL: sbatch refused the array job"; exit 1; }
note "array job $job submitted"
wait_job "$job" 150 || fail "array job $job still queued or running after 150 s"

for i in 1 2 3 4 5 6 7 8; do
  copy="$out/film-$i.mkv"
  if [ ! -f "$copy" ]; then
    fail "copy $i missing"
    continue
  fi
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$copy" | sort | tr '\n' ' ')
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$copy")
  [ "$streams" = "audio video " ] || fail "copy $i: streams \"$streams\""
  python3 -c "import sys; sys.exit(0 if abs(float('$duration') - 3) < 0.3 else 1)" 2> /dev/null ||
    fail "copy $i lasts ${duration}s, not 3 s"
  verdict=$("$cli" detect "$copy" "$set_dir" 2>&1)
  code=$?
  found=$(printf '%s\n' "$verdict" | grep -c '^detected: ')
  if [ "$code" -ne 0 ] || [ "$found" -ne 1 ] ||
    ! printf '%s\n' "$verdict" | grep -q "^detected: Recipient $i (correlation .*, for all 8 signatures tried; .*) in $set_dir/$i.sig\$"; then
    fail "copy $i not traced to recipient $i alone (exit $code): $(printf '%s\n' "$verdict" | tail -n 2 | tr '\n' ' ')"
  fi
done
leftovers=$(find "$out" -name '.*staging*')
[ -z "$leftovers" ] || fail "staging files left: $leftovers"
[ "$failed" -eq 0 ] && note "8 copies marked on Slurm, each traced to its own recipient"

# A re-run skips every complete copy and changes none.
before=$(stat -c '%n %Y %s' "$out"/film-*.mkv)
job=$(submit 1-8 "$clip") || { echo "FAIL: sbatch refused the re-run"; exit 1; }
wait_job "$job" 60 || fail "re-run $job still queued after 60 s"
skipped=$(cat "$tmp"/jobs/"$job"_*.log 2> /dev/null | grep -c 'is complete for Recipient')
[ "$skipped" -eq 8 ] || fail "the re-run skipped $skipped of 8 complete copies"
[ "$(stat -c '%n %Y %s' "$out"/film-*.mkv)" = "$before" ] || fail "the re-run touched complete copies"

note "re-run checked"

# Cancelled while converting a longer input: nothing under a final name.
long="$tmp/long.mkv"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=320x240:r=25 -t 60 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$long" || { echo "FAIL: no long clip"; exit 1; }
note "long clip made"
job=$(submit 3 "$long") || { echo "FAIL: sbatch refused the job to cancel"; exit 1; }
for _ in $(seq 1 300); do
  grep -q 'progress:' "$tmp/jobs/${job}_3.log" 2> /dev/null && break
  sleep 0.1
done
grep -q 'progress:' "$tmp/jobs/${job}_3.log" 2> /dev/null || fail "the task to cancel never started converting"
scancel "$job"
wait_job "$job" 60 || fail "cancelled job $job still there after 60 s"
[ ! -e "$out/long-3.mkv" ] || fail "a cancelled task left $out/long-3.mkv"
[ -z "$(find "$out" -name '.long-*')" ] || fail "a cancelled task left $(find "$out" -name '.long-*')"
grep -q 'not made (velarix-cli exit' "$tmp/jobs/${job}_3.log" ||
  fail "the cancelled task did not report its stop: $(tail -n 3 "$tmp/jobs/${job}_3.log" | tr '\n' ' ')"

if [ "$failed" -ne 0 ]; then
  echo "slurm-campaign-test: FAILED"
  exit 1
fi
note "passed: re-run skipped every complete copy; a cancelled task left nothing under a final name"
