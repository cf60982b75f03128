#!/usr/bin/env bash
# Runs the README's two set-up commands on a bare Debian 12, as a new user would: makes a minimal
# bookworm system with debootstrap (from the same archive as this machine's apt sources), copies a
# clean clone of the repository's committed state into it and, as root inside it:
#   1. bash tools/run.sh   until the demonstration has carried out its four requests, then Ctrl+C;
#   2. bash tools/test.sh  to its end.
# Prints both outcomes, their times and the disk each added, then removes every mount, process and
# file it made. Long (a whole install and two builds from nothing); not part of the tests.
#
#   bash tools/fresh-check.sh [--keep]     (as root; --keep leaves the system in place)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep=0
case "${1:-}" in
  "") ;;
  --keep) keep=1 ;;
  *) echo "usage: bash tools/fresh-check.sh [--keep]" >&2; exit 2 ;;
esac
if [[ $EUID -ne 0 ]]; then
  echo "fresh-check: run as root (debootstrap and chroot need it)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "fresh-check: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null
fi

# The archive this machine installs from.
mirror=$(awk '/^URIs:/ {u = $2} /^Suites:/ && / bookworm( |$)/ {print u; exit}' \
  /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [[ -z $mirror ]]; then
  mirror=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/orv-fresh.XXXXXX)
chmod 755 "$root"  # the system's root folder: its services' users must reach their files
logs=$root.logs
mkdir -p "$logs"
mounts=()

# Ends every process whose root is the new system, then unmounts what was mounted, newest first.
cleanup() {
  local pid
  for _ in 1 2 3; do
    for pid in $(rooted_pids); do kill -KILL "$pid" 2>/dev/null; done
    sleep 1
  done
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  if ((keep)); then
    echo "fresh-check: the system stays in $root (logs in $logs)"
  elif findmnt -R "$root" >/dev/null 2>&1; then
    echo "fresh-check: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
    echo "fresh-check: removed $root (logs stay in $logs)"
  fi
}
trap cleanup EXIT

mount_in() {  # mount_in <target inside the system> <mount arguments...>
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}

# The processes whose root is the new system.
rooted_pids() {
  find /proc -mindepth 2 -maxdepth 2 -name root -lname "$root" 2>/dev/null | cut -d/ -f3
}

in_system_pids() {  # in_system_pids <extended regular expression of the command line>
  local pid
  for pid in $(rooted_pids); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qE "$1" && echo "$pid"
  done
  return 0
}

elapsed() { local s=$1; printf '%dm%02ds' $((s / 60)) $((s % 60)); }
disk() { du -sx --block-size=1M "$root" | cut -f1; }

echo "fresh-check: debootstrap --variant=minbase bookworm from $mirror into $root"
start=$SECONDS
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" \
  >"$logs/debootstrap.log" 2>&1 || { tail -20 "$logs/debootstrap.log"; exit 1; }
echo "fresh-check: bare system made in $(elapsed $((SECONDS - start))), $(disk) MB"

# The same archive (and its security updates) as this machine.
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  : >"$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# debootstrap writes no hosts file; every installed system has one naming localhost.
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# As in a container: packages do not start system services inside the new system.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts -t devpts -o newinstance,ptmxmode=0666 devpts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in /tmp -t tmpfs -o mode=1777 tmpfs

git clone --quiet "file://$repo" "$root/root/orv"
commit=$(git -C "$root/root/orv" rev-parse --short HEAD)
echo "fresh-check: clean clone of $commit in /root/orv"

in_system() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/orv && $1"
}

# 1. The run command, until the simulator has answered the consultation that follows the
# cancellation, the last exchange of the last request.
echo "fresh-check: bash tools/run.sh"
before=$(disk)
start=$SECONDS
run_log=$logs/run.log
in_system 'exec bash tools/run.sh' >"$run_log" 2>&1 &
run_pid=$!
run_outcome="did not carry out the four requests"
while kill -0 "$run_pid" 2>/dev/null; do
  if sed -n '/Cancelando Documento: 1$/,$p' "$run_log" | grep -q '^Simulador: consulta PR -> 101$'
  then
    run_outcome="carried out the four requests"
    break
  fi
  if ((SECONDS - start > 5400)); then
    run_outcome="timed out"
    break
  fi
  sleep 5
done
run_time=$((SECONDS - start))
# Ctrl+C, as a terminal sends it to the demonstration script and the program: the program ends in
# order, then the script ends the simulator.
for pid in $(in_system_pids 'tools/demo.sh|vorncomunicador'); do kill -INT "$pid" 2>/dev/null; done
for _ in $(seq 60); do kill -0 "$run_pid" 2>/dev/null || break; sleep 1; done
set +e
wait "$run_pid"
run_status=$?
set -e
run_disk=$(($(disk) - before))
errors=$(grep -cE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8} .*(Erro|erro)' "$run_log" || true)
pdfs=$(find "$root/root/orv/build/release/shell/NFe/PDF" -name '*.pdf' 2>/dev/null | wc -l)
xmls=$(find "$root/root/orv/build/release/shell/NFe/Emitidos" -name '*-nfe.xml' 2>/dev/null |
  wc -l)
if [[ $run_outcome == "carried out the four requests" && $errors -ne 0 ]]; then
  run_outcome="carried out the four requests with $errors error line(s)"
fi

# 2. The test command.
echo "fresh-check: bash tools/test.sh"
before=$(disk)
start=$SECONDS
test_log=$logs/test.log
set +e
in_system 'bash tools/test.sh' >"$test_log" 2>&1
test_status=$?
set -e
test_time=$((SECONDS - start))
test_disk=$(($(disk) - before))
summary=$(grep -E 'tests passed|tests failed' "$test_log" | tail -1)

echo
echo "fresh-check: clean clone of $commit on a bare Debian 12"
echo "  bash tools/run.sh:  $run_outcome; exit status $run_status after Ctrl+C;" \
  "$xmls authorised XML, $pdfs PDF; $(elapsed "$run_time"); +${run_disk} MB"
echo "  bash tools/test.sh: exit status $test_status; ${summary:-no test summary};" \
  "$(elapsed "$test_time"); +${test_disk} MB"
echo "  logs: $run_log $test_log"
((run_status == 0 || run_status == 130)) && [[ $run_outcome == "carried out the four requests" ]] &&
  ((test_status == 0))
