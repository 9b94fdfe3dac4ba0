#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for the tiles' workers through
# future.batchtools: munged, slurmctld and slurmd run as root from a
# temporary folder, which holds their own slurm.conf, state, logs and munge
# key; tools/slurm.R then makes a tiled raster in its own process and on
# Slurm jobs (the package's inst/batchtools.slurm.tmpl) and checks that the
# two are identical. The daemons stop and the folder goes when the script
# ends, however it ends. Usage (as root, with Debian's slurm-wlm and munge,
# and Tavrel in R_LIBS):
#   tools/slurm.sh [WORKERS] [SAMPLES] [SIDE]
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" = 0 ] || { echo "slurm.sh: the daemons run as root; run it as root" >&2; exit 1; }
for program in munged munge slurmctld slurmd sbatch squeue scontrol sinfo; do
  command -v "$program" > /dev/null ||
    { echo "slurm.sh: $program is missing (Debian's slurm-wlm and munge)" >&2; exit 1; }
done

# munged wants every folder above its socket open to all, and its key
# readable by its user alone.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-slurm.XXXXXX")
chmod 755 "$work"
mkdir -p "$work/state" "$work/spool" "$work/jobs"
pids=()
stop() {
  status=$?
  # Jobs still queued or running go first (their processes would outlive
  # slurmd), then the newest daemon first: slurmd, slurmctld, then munged,
  # which the others need to say goodbye.
  if [ -n "${SLURM_CONF:-}" ] && [ ${#pids[@]} -ge 2 ]; then
    scancel --quiet --user=root 2> /dev/null || true
    for _ in $(seq 40); do
      [ -z "$(squeue --noheader --format=%i 2> /dev/null)" ] && break
      sleep 0.25
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2> /dev/null || true
    wait "${pids[i]}" 2> /dev/null || true
  done
  if [ "$status" != 0 ]; then
    for log in "$work"/*.log; do
      [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; }
    done >&2
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Two free TCP ports, for the controller and the node daemon: ones that
# nothing on this machine answers on.
free_port() {
  local port
  for port in $(seq "$1" $(($1 + 200))); do
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
  done
  echo "slurm.sh: no free port from $1 on" >&2
  return 1
}
controller_port=$(free_port 16817)
node_port=$(free_port $((controller_port + 1)))

# Each daemon in a session of its own (setsid, which keeps the pid): an
# interrupt from the terminal reaches this script and R, whose exit then
# cancels the jobs and stops the daemons in turn, not the daemons at once.
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
setsid munged --foreground --socket="$work/munge.socket" --key-file="$work/munge.key" \
  --log-file="$work/munged.log" --pid-file="$work/munged.pid" \
  --seed-file="$work/munged.seed" 2> "$work/munged-start.log" &
pids+=($!)

host=$(hostname -s)
# This machine's own line (CPUs, sockets, cores, memory), less a tenth of
# the memory for the daemons.
node=$(slurmd -C | head -n 1 | awk '{
  for (i = 1; i <= NF; i++) if ($i ~ /^RealMemory=/) { split($i, m, "="); $i = "RealMemory=" int(m[2] * 0.9) }
  print }')
cat > "$work/slurm.conf" <<EOF
ClusterName=tavrel
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MinJobAge=3600
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work/slurm.conf"

# munged is up when a credential goes through it.
for _ in $(seq 50); do
  munge --socket="$work/munge.socket" --no-input > /dev/null 2>&1 && break
  sleep 0.1
done
munge --socket="$work/munge.socket" --no-input > /dev/null
setsid slurmctld -D -i -f "$SLURM_CONF" > "$work/slurmctld-start.log" 2>&1 &
pids+=($!)
setsid slurmd -D -f "$SLURM_CONF" > "$work/slurmd-start.log" 2>&1 &
pids+=($!)

# The node is up when the controller has heard from it.
for _ in $(seq 120); do
  state=$(sinfo --noheader --format=%t 2> /dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || { echo "slurm.sh: the node did not come up (state '$state')" >&2; exit 1; }
echo "slurm.sh: one-node Slurm $(sinfo --version | cut -d' ' -f2) up: node $host, $(
  sinfo --noheader --format=%c) CPUs, ports $controller_port and $node_port"

# batchtools keeps its registries in the working directory, which the jobs
# (here on this machine) must see.
script=$PWD/tools/slurm.R
(cd "$work/jobs" && Rscript "$script" "$@")
