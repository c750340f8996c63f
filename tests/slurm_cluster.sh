# Sourced by the Slurm tests with work set: starts a one-node Slurm cluster under $work
# (munged, slurmctld and slurmd, configuration, state and logs there, every packet on
# loopback, two ports the system gives as free), exports SLURM_CONF, and stops the
# daemons again when the script exits. Exits 77 when the daemons are not installed or
# do not start, so that the test is skipped rather than failed.
for program in munged slurmctld slurmd sbatch sinfo; do
    command -v "$program" >/dev/null 2>&1 || { echo "no $program"; exit 77; }
done

# The key's folder is the owner's alone; the socket's must be open to everyone.
mkdir -p "$work/munge" "$work/run" "$work/state" "$work/spool" "$work/log"
chmod 700 "$work/munge"
chmod 755 "$work/run"
head -c 1024 /dev/urandom >"$work/munge/key"
chmod 400 "$work/munge/key"

# Stops the daemons by their pid files and waits until they are gone, so nothing of
# theirs outlives the run or writes into WORK after it.
stop() {
    for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/pid"; do
        [ -s "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
}
trap stop EXIT

munged --key-file="$work/munge/key" --socket="$work/run/sock" --pid-file="$work/munge/pid" \
    --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" ||
    { echo "munged does not start"; exit 77; }

# The controller must be named as its machine calls itself (the short name, as Slurm
# compares it), but no name is ever looked up: the controller and the node are reached
# at the loopback address given beside their names, and slurmd is told its node's name.
host=$(hostname -s)
# Two ports the system gives as free (bound to port 0 on loopback, then let go), so runs
# beside this one keep theirs; perl is part of every Debian system.
read -r ctld_port slurmd_port < <(perl -MSocket -e '
    my @ports;
    for (1 .. 2) {
        socket(my $s, PF_INET, SOCK_STREAM, 0) or die;
        bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die;
        push @ports, (unpack_sockaddr_in(getsockname($s)))[0];
        push @keep, $s;
    }
    print "@ports\n";') || { echo "no free ports"; exit 77; }
conf="$work/slurm.conf"
cat >"$conf" <<CONF
ClusterName=facetortest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$work/run/sock
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=batch Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$conf"

slurmctld -f "$conf" || { echo "slurmctld does not start"; exit 77; }
slurmd -f "$conf" -N "$host" || { echo "slurmd does not start"; exit 77; }
idle=0
for _ in $(seq 1 60); do
    if sinfo -h -o '%t' 2>/dev/null | grep -q idle; then
        idle=1
        break
    fi
    sleep 0.5
done
if [ "$idle" != 1 ]; then
    echo "the node does not come up"
    tail -5 "$work/log/slurmctld.log" "$work/log/slurmd.log" 2>/dev/null
    exit 77
fi
