#!/usr/bin/env bash
# The package on a running system, as an administrator meets it: systemd
# booted in a container (systemd-nspawn, private network) over a throw-away
# overlay of this machine's root. There it installs the previous release's
# package (built from the commit in packaging/previous-release), edits its
# settings file and enables the timer, then upgrades to this tree's package
# without a terminal, and checks:
#   - the edited settings file and the timer's enablement are kept, the timer
#     runs, apt-listchanges shows NEWS.Debian;
#   - the service runs against the Jira emulator and creates the newcomer;
#   - Debian's node exporter shows the run's figures on /metrics, with
#     node_textfile_scrape_error 0;
#   - the unit's security score is the one the README gives;
#   - the kept settings file has the guards on, as NEWS says, and
#     journalctl -p err shows the run's refusal;
#   - after a remove and a reinstall the timer is active with a next run;
#   - a purge takes the exported figures away.
# Needs root. The previous release's build stays in build/previous-<commit>.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
if [ "$(id -u)" != 0 ]; then echo "skipped: booting a container needs root"; exit 77; fi
bash scripts/setup.sh >/dev/null

# Limits of the waits (seconds), lowered by the environment where needed.
boot_wait=${JSS_BOOT_WAIT:-180}   # the container's systemd up
step_wait=${JSS_STEP_WAIT:-300}   # one apt run, one service run
peer_wait=${JSS_PEER_WAIT:-60}    # the emulator's port, the exporter's answer

fail() { echo "package on a running system: $*" >&2; exit 1; }
# A command that fails without a check of its own still says where.
trap 'echo "package on a running system: line $LINENO: $BASH_COMMAND failed" >&2' ERR

# --- The two packages.
read -r prev_version prev_commit < <(grep -v '^#' packaging/previous-release)
git cat-file -e "$prev_commit^{commit}" 2>/dev/null ||
  fail "the previous release's commit $prev_commit is not in this clone's history"
prev=$top/build/previous-$prev_commit
if [ ! -f "$prev/built" ]; then
  rm -rf "$prev" && mkdir -p "$prev/src"
  git archive "$prev_commit" | tar -x -C "$prev/src"
  cmake -S "$prev/src" -B "$prev/build" -DCMAKE_BUILD_TYPE=Release -DJSS_TESTS=OFF >/dev/null
  cmake --build "$prev/build" -j"$(nproc)" >/dev/null
  (cd "$prev/build" && cpack -B "$prev/deb" >/dev/null)
  touch "$prev/built"
fi
old_deb=$(ls "$prev"/deb/jira-staff-sync_"$prev_version"_*.deb)
work=$(mktemp -d /tmp/jss-boot-XXXXXX)
(cd build/release && cpack -B "$work/new" >/dev/null)
new_deb=$(ls "$work"/new/jira-staff-sync_*.deb)
new_version=$(dpkg-deb -f "$new_deb" Version)
dpkg --compare-versions "$new_version" gt "$prev_version" ||
  fail "version $new_version is not above the previous release's $prev_version"

# --- The container: an overlay whose changes live in a tmpfs, booted.
root=$work/root
nspawn=
container_init() {
  # nspawn's first child is a helper that goes; the container's PID 1 is
  # the child that runs systemd.
  ps -o pid=,comm= --ppid "$nspawn" | awk '$2 == "systemd" { print $1; exit }'
}
cleanup() {
  trap - ERR
  trap '' INT TERM HUP PIPE
  if [ -n "$nspawn" ]; then
    kill "$nspawn" 2>/dev/null || true  # nspawn powers the container off
    for _ in $(seq 1 60); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.5; done
    # A container that would not power off (or was still booting): its
    # PID 1 killed ends every process in it.
    local init
    init=$(container_init || true)
    [ -n "$init" ] && kill -9 "$init" 2>/dev/null || true
    kill -9 "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  umount -l "$root" 2>/dev/null || true
  umount -l "$work/layer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A stop (ctest's, a closed pipe) still powers the container off and unmounts.
trap 'exit 1' INT TERM HUP PIPE
mkdir -p "$work/layer" "$root"
mount -t tmpfs -o size=4g tmpfs "$work/layer"
mkdir -p "$work/layer/upper" "$work/layer/work"
mount -t overlay overlay \
  -o "lowerdir=/,upperdir=$work/layer/upper,workdir=$work/layer/work" "$root"
mkdir -p "$root/opt/jss-test"
cp "$old_deb" "$root/opt/jss-test/old.deb"
cp "$new_deb" "$root/opt/jss-test/new.deb"
cp -r tests/peers "$root/opt/jss-test/peers"
# A booted Debian lets packages start their services: the policy-rc.d that
# container images ship to forbid it is not part of the system under test.
rm -f "$root/usr/sbin/policy-rc.d"
# The exporter on the container's own loopback (the network is private).
echo 'ARGS="--web.listen-address=127.0.0.1:9100"' >"$root/etc/default/prometheus-node-exporter"
systemd-nspawn -D "$root" --register=no --keep-unit --private-network -q -b \
  --console=pipe >"$work/console.log" 2>&1 </dev/null &
nspawn=$!
pid1=
for _ in $(seq 1 $((boot_wait * 2))); do
  pid1=$(container_init || true)
  [ -n "$pid1" ] && break
  sleep 0.5
done
[ -n "$pid1" ] || fail "no container after ${boot_wait}s: $(cat "$work/console.log")"
inside() {
  nsenter -t "$pid1" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@" </dev/null
}
state=$(timeout "$boot_wait" bash -c "until nsenter -t $pid1 -a systemctl is-system-running \
  --wait 2>/dev/null | grep -qE 'running|degraded'; do sleep 0.5; done; echo up" || true)
[ "$state" = up ] || fail "the container's systemd did not come up in ${boot_wait}s"
apt_get() {
  inside timeout "$step_wait" env DEBIAN_FRONTEND=noninteractive apt-get -y -q \
    -o Dpkg::Options::=--force-confold "$@" >>"$work/apt.log" 2>&1 ||
    fail "apt-get $*: $(tail -n 20 "$work/apt.log")"
}
version() { inside dpkg-query -W -f='${Version}' jira-staff-sync 2>/dev/null || true; }
# The host's own installation, if any, is not part of the test.
inside dpkg -P jira-staff-sync >/dev/null 2>&1 || true

# --- The previous release, installed and set up by hand.
apt_get install /opt/jss-test/old.deb
[ "$(version)" = "$prev_version" ] || fail "the previous release is not installed: $(version)"
# The emulator runs as a unit of the container's own systemd, which stops
# it at power-off. (A process entered from outside with nsenter keeps the
# container's shutdown waiting for ever: systemd stops every process it sees
# first, and nsenter, seeing its child stopped, stops itself and never reaps.)
inside systemd-run --quiet --unit=jss-jira --working-directory=/opt/jss-test/peers \
  -p StandardOutput=file:/opt/jss-test/jira.port -p StandardError=file:/opt/jss-test/jira.log \
  /usr/bin/python3 jira_emulator.py --token sync-token \
  --groups it-members,hr-members,confluence-users,jira-software-users
port=
for _ in $(seq 1 $((peer_wait * 2))); do
  port=$(inside head -n1 /opt/jss-test/jira.port 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.5
done
[ -n "$port" ] || fail "the Jira emulator gave no port: $(inside cat /opt/jss-test/jira.log)"
conf=/etc/jira-staff-sync/config.yaml
inside sed -i -e "s|^host: .*|host: http://127.0.0.1:$port|" \
  -e 's|^metricsFile: .*|metricsFile: /var/lib/jira-staff-sync/jira-staff-sync.prom|' "$conf"
inside sh -c 'printf sync-token > /etc/jira-staff-sync/jira-token'
today=$(inside date +%F)
printf '%s\n' 'Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID' \
  "Иванова;Анна;a.ivanova;a.ivanova@example.com;Работает;$today;;D18B78BF-2CFB-40C8-BD6A-3BE47A765794" \
  >"$root/var/lib/jira-staff-sync/users.csv"
inside chown jira-staff-sync: /var/lib/jira-staff-sync/users.csv
inside systemctl enable --now jira-staff-sync.timer >/dev/null 2>&1
edited=$(inside sha256sum "$conf")

# --- What apt-listchanges shows before the upgrade: the NEWS entry.
news=$(inside timeout "$step_wait" apt-listchanges --which=news --frontend=text \
  /opt/jss-test/new.deb 2>&1 || true)
for word in "$new_version" maxSwitchOffs minStaffShare "Licence seats" departments journalctl; do
  case "$news" in *"$word"*) ;; *) fail "apt-listchanges does not show $word: $news" ;; esac
done

# --- The upgrade, without a terminal, keeping the edited settings file.
apt_get install /opt/jss-test/new.deb
[ "$(version)" = "$new_version" ] || fail "not upgraded: $(version)"
[ "$(inside sha256sum "$conf")" = "$edited" ] || fail "the edited settings file was replaced"
inside test -f "$conf.dpkg-dist" || fail "the new settings file was not put beside the kept one"
[ "$(inside systemctl is-enabled jira-staff-sync.timer)" = enabled ] ||
  fail "the upgrade lost the timer's enablement"
[ "$(inside systemctl is-active jira-staff-sync.timer)" = active ] ||
  fail "the timer is not running after the upgrade"

# --- The service runs the new program against the emulator.
inside timeout "$step_wait" systemctl start jira-staff-sync.service ||
  fail "the service failed: $(inside journalctl -u jira-staff-sync --no-pager | tail -n 30)"
[ "$(inside systemctl show -p ExecMainStatus --value jira-staff-sync.service)" = 0 ] ||
  fail "the service's exit status is not 0"
created=$(inside curl -s -H 'Authorization: Bearer sync-token' \
  "http://127.0.0.1:$port/rest/api/2/user?username=a.ivanova")
case "$created" in *'"emailAddress": "a.ivanova@example.com"'* | *'"emailAddress":"a.ivanova@example.com"'*) ;;
  *) fail "the newcomer's account is not in Jira: $created" ;; esac
[ "$(inside stat -c '%U %a' /var/lib/prometheus/node-exporter/jira-staff-sync.prom)" = "root 644" ] ||
  fail "the metrics file was not published"

# --- The figures reach the node exporter's /metrics.
inside systemctl restart prometheus-node-exporter
metrics=
for _ in $(seq 1 $((peer_wait * 2))); do
  metrics=$(inside curl -sf http://127.0.0.1:9100/metrics || true)
  [ -n "$metrics" ] && break
  sleep 0.5
done
has() { grep -qxF "$1" <<<"$metrics" || fail "/metrics lacks \"$1\""; }
has "jira_staff_sync_build_info{version=\"$new_version\"} 1"
has "jira_staff_sync_last_run_created 1"
has "jira_staff_sync_last_run_exit_status 0"
has "node_textfile_scrape_error 0"

# --- The copy made as root reads with the service user's rights: a link in
# the service's folder to a file only root may read publishes nothing.
inside ln -sf /etc/shadow /var/lib/jira-staff-sync/jira-staff-sync.prom
inside /usr/lib/jira-staff-sync/publish-metrics
! inside grep -q '^root:' /var/lib/prometheus/node-exporter/jira-staff-sync.prom ||
  fail "publish-metrics copied a file the service user cannot read"
inside grep -q '^jira_staff_sync_last_run_created 1$' \
  /var/lib/prometheus/node-exporter/jira-staff-sync.prom ||
  fail "publish-metrics lost the last figures on an unreadable file"

# --- The security score the README gives is the unit's on a running system.
exposure=$(inside systemd-analyze security jira-staff-sync.service 2>/dev/null |
  sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p')
readme=$(tr '\n' ' ' <README.md | sed -n 's/.*scores it \([0-9.]*\) on a running system.*/\1/p')
[ -n "$exposure" ] && [ "$exposure" = "$readme" ] ||
  fail "the unit scores ${exposure:-nothing}, the README says ${readme:-nothing}"

# --- The guards are on for the kept file, as NEWS says: a staff file that
# lost everyone at work changes nothing, and the journal tells the error.
printf '%s\n' 'Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID' \
  >"$root/var/lib/jira-staff-sync/users.csv"
! inside timeout "$step_wait" systemctl start jira-staff-sync.service ||
  fail "the service changed nothing of a staff file without anyone at work, and succeeded"
errors=$(inside journalctl -p err -u jira-staff-sync --no-pager -o cat)
case "$errors" in *"меньше доли minStaffShare (0.8)"*) ;;
  *) fail "journalctl -p err does not show the guard's refusal: $errors" ;; esac

# --- Removed and reinstalled: the timer fires again without a reboot.
apt_get remove jira-staff-sync
[ "$(inside systemctl is-active jira-staff-sync.timer)" != active ] ||
  fail "the timer still runs after the remove"
apt_get install /opt/jss-test/new.deb
[ "$(inside systemctl is-enabled jira-staff-sync.timer)" = enabled ] ||
  fail "the reinstall lost the timer's enablement"
[ "$(inside systemctl is-active jira-staff-sync.timer)" = active ] ||
  fail "the timer is enabled but not running after the reinstall"
next=$(inside systemctl show -p NextElapseUSecRealtime --value jira-staff-sync.timer)
[ -n "$next" ] && [ "$next" != n/a ] || fail "the timer has no next run after the reinstall"

# --- Purged: the exported figures go with it.
apt_get purge jira-staff-sync
inside test ! -e /var/lib/prometheus/node-exporter/jira-staff-sync.prom ||
  fail "the exported metrics file outlived the purge"
metrics=$(inside curl -sf http://127.0.0.1:9100/metrics || true)
has "node_textfile_scrape_error 0"
! grep -q '^jira_staff_sync_' <<<"$metrics" || fail "the exporter still shows the purged figures"

echo "package $prev_version -> $new_version on a running system: upgraded without a terminal" \
  "(settings and enablement kept, NEWS shown), service run, figures on /metrics," \
  "exposure $exposure, timer active after remove and reinstall (next $next), purged"
