#!/usr/bin/env bash
# Builds the .deb from the release build, checks it with lintian, installs
# it, checks what it put in place (the units, left disabled; the service
# user; the settings file as a conffile; the installed program), then purges
# it and checks that nothing is left but the run logs and the user. Needs
# root.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then echo "skipped: installing a package needs root"; exit 77; fi
bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/jss-package-XXXXXX)
trap 'dpkg -P jira-staff-sync >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
(cd build/release && cpack -B "$work" >/dev/null)
deb=$(ls "$work"/jira-staff-sync_*.deb)

# No errors. The one warning left is the settings file's mode 0640, which
# keeps its secrets from other users on purpose.
lintian --fail-on error --suppress-tags non-standard-file-perm "$deb" 2>&1 | grep -v '^running with root' || true
lintian --fail-on error,warning --suppress-tags non-standard-file-perm "$deb" >/dev/null 2>&1

dpkg -i "$deb" >/dev/null
fail() { echo "package: $*"; exit 1; }
test -x /usr/bin/jira-staff-sync || fail "no program"
test -f /usr/share/man/man1/jira-staff-sync.1.gz || fail "no manual page"
getent passwd jira-staff-sync >/dev/null || fail "no service user"
[ "$(stat -c '%U:%G %a' /etc/jira-staff-sync/config.yaml)" = "root:jira-staff-sync 640" ] ||
  fail "settings file: $(stat -c '%U:%G %a' /etc/jira-staff-sync/config.yaml)"
grep -qx /etc/jira-staff-sync/config.yaml /var/lib/dpkg/info/jira-staff-sync.conffiles ||
  fail "settings file is no conffile"
[ "$(stat -c '%U %a' /var/lib/jira-staff-sync)" = "jira-staff-sync 750" ] || fail "working folder"
for unit in jira-staff-sync.service jira-staff-sync.timer; do
  test -f /usr/lib/systemd/system/$unit || fail "no $unit"
  state=$(systemctl is-enabled $unit 2>/dev/null || true)
  [ "$state" != enabled ] || fail "$unit is enabled"
done
systemd-analyze verify /usr/lib/systemd/system/jira-staff-sync.service \
  /usr/lib/systemd/system/jira-staff-sync.timer
test -f /usr/lib/tmpfiles.d/jira-staff-sync.conf || fail "no tmpfiles rule"

cd /var/lib/jira-staff-sync
out=$(runuser -u jira-staff-sync -- /usr/bin/jira-staff-sync --help)
case "$out" in
  *"Usage: jira-staff-sync <command> [flags]"*"Run \"jira-staff-sync <command> --help\""*) ;;
  *) fail "unexpected help: $out" ;;
esac
ls logs/*/*/output.log >/dev/null || fail "no run log"
cd /

files=$(dpkg -L jira-staff-sync | grep -v '/\.$')
dpkg -P jira-staff-sync >/dev/null
left=()
for f in $files; do
  # Shared folders such as /usr/lib/systemd stay, as they should.
  if [ -f "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done
[ -e /etc/jira-staff-sync ] && left+=(/etc/jira-staff-sync)
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
ls /var/lib/jira-staff-sync/logs/*/*/output.log >/dev/null || fail "the run logs went too"
getent passwd jira-staff-sync >/dev/null || fail "the service user went"
echo "package $(basename "$deb"): lintian clean, installed, help shown, purged"
