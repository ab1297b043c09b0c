#!/usr/bin/env bash
# Builds the .deb from the release build, installs it, checks the installed
# program and files, and removes the package again. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then echo "skipped: installing a package needs root"; exit 77; fi
bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/jss-package-XXXXXX)
trap 'dpkg -r jira-staff-sync >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
(cd build/release && cpack -B "$work" >/dev/null)
deb=$(ls "$work"/jira-staff-sync_*.deb)
dpkg -i "$deb" >/dev/null
test -x /usr/bin/jira-staff-sync
test -f /usr/share/man/man1/jira-staff-sync.1*
test -f /usr/share/doc/jira-staff-sync/examples/config.yaml
test -f /usr/share/doc/jira-staff-sync/examples/jira-staff-sync.timer
cd "$work"
out=$(/usr/bin/jira-staff-sync --help)
case "$out" in
  *"Usage: jira-staff-sync <command> [flags]"*"Run \"jira-staff-sync <command> --help\""*) ;;
  *) echo "unexpected help: $out"; exit 1 ;;
esac
test -f logs/*/*/output.log
echo "package $(basename "$deb"): installed, help shown, removed"
