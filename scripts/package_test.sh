#!/usr/bin/env bash
# Builds the .deb from the release build, checks it with lintian, installs
# it, checks what it put in place (the units, left disabled and confined;
# the service user; the settings file as a conffile, naming files that
# exist; the documentation; the installed program;
# the token found as a systemd credential), then enables the timer, removes,
# purges and reinstalls it (the timer must not come back enabled), and
# purges it again: nothing may be left but the user. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then echo "skipped: installing a package needs root"; exit 77; fi
bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/jss-package-XXXXXX)
trap 'dpkg -P jira-staff-sync >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
(cd build/release && cpack -B "$work" >/dev/null)
deb=$(ls "$work"/jira-staff-sync_*.deb)

# No errors, no warnings: the settings file's mode 0640, which keeps its
# secrets from other users on purpose, is overridden in the package itself.
lintian --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1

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
exposure=$(systemd-analyze security --offline=true /usr/lib/systemd/system/jira-staff-sync.service \
  2>/dev/null | sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p')
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
  fail "service exposure ${exposure:-unknown}, above 2.0"
test -f /usr/lib/tmpfiles.d/jira-staff-sync.conf || fail "no tmpfiles rule"
for doc in README.md.gz NEWS.Debian.gz changelog.gz; do
  test -f /usr/share/doc/jira-staff-sync/$doc || fail "no $doc"
done
version=$(dpkg-query -W -f='${Version}' jira-staff-sync)
zcat /usr/share/doc/jira-staff-sync/changelog.gz | head -n1 | grep -qF "($version)" ||
  fail "the changelog's newest entry is not $version"
# Every file the packaged settings name exists, or is made by the service.
setting() { sed -n "s/^ *$1: *//p" /etc/jira-staff-sync/config.yaml; }
test -f "$(setting emailFile)" || fail "emailFile $(setting emailFile) is not installed"
for picture in welcome quote tovald telegram sign footer; do
  test -f "$(setting imagesFolder)/$picture.png" || fail "no $picture.png in $(setting imagesFolder)"
done
# The manual page names every key of the settings file.
for key in $(sed -n 's/^ *\([A-Za-z]\+\):.*/\1/p' /usr/share/doc/jira-staff-sync/examples/config.yaml); do
  zcat /usr/share/man/man1/jira-staff-sync.1.gz | grep -q "$key" || fail "the manual page lacks $key"
done
for key in summaryFile metricsFile dataFile; do
  case "$(setting $key)" in /var/lib/jira-staff-sync/*) ;; *) fail "$key is outside the working folder" ;; esac
done

cd /var/lib/jira-staff-sync
out=$(runuser -u jira-staff-sync -- /usr/bin/jira-staff-sync --help)
case "$out" in
  *"Usage: jira-staff-sync <command> [flags]"*"Run \"jira-staff-sync <command> --help\""*) ;;
  *) fail "unexpected help: $out" ;;
esac
ls logs/*/*/output.log >/dev/null || fail "no run log"
# The packaged settings name the token by its credential name: found in
# $CREDENTIALS_DIRECTORY, as systemd sets it, and not found without it.
creds=$(mktemp -d /tmp/jss-creds-XXXXXX)
echo token >"$creds/jira-token"
chmod 755 "$creds" && chmod 644 "$creds/jira-token"
secret_errors() {
  rm -rf logs
  runuser -u jira-staff-sync -- env "$@" /usr/bin/jira-staff-sync process-users \
    -c /etc/jira-staff-sync/config.yaml --dry-run >/dev/null 2>&1 || true
  cat logs/*/*/error.log | grep -c 'Загрузка настроек' || true
}
[ "$(secret_errors CREDENTIALS_DIRECTORY="$creds")" = 0 ] || fail "credential not found"
[ "$(secret_errors)" = 1 ] || fail "a token file found without systemd's folder"
rm -rf "$creds"
cd /

# Enabled, removed, purged, reinstalled: the timer must come back disabled.
systemctl enable jira-staff-sync.timer >/dev/null 2>&1
[ "$(systemctl is-enabled jira-staff-sync.timer 2>/dev/null)" = enabled ] || fail "cannot enable"
dpkg -r jira-staff-sync >/dev/null
dpkg -P jira-staff-sync >/dev/null
dpkg -i "$deb" >/dev/null
state=$(systemctl is-enabled jira-staff-sync.timer 2>/dev/null || true)
[ "$state" != enabled ] || fail "the timer came back enabled after a purge"

files=$(dpkg -L jira-staff-sync | grep -v '/\.$')
dpkg -P jira-staff-sync >/dev/null
left=()
for f in $files; do
  # Shared folders such as /usr/lib/systemd stay, as they should.
  if [ -f "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done
[ -e /etc/jira-staff-sync ] && left+=(/etc/jira-staff-sync)
[ -e /var/lib/jira-staff-sync ] && left+=(/var/lib/jira-staff-sync)
[ -e /etc/systemd/system/timers.target.wants/jira-staff-sync.timer ] &&
  left+=(/etc/systemd/system/timers.target.wants/jira-staff-sync.timer)
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
getent passwd jira-staff-sync >/dev/null || fail "the service user went"
echo "package $(basename "$deb"): lintian clean, exposure $exposure, installed, help shown," \
  "credential found, purged and reinstalled disabled, purged"
