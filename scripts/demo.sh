#!/usr/bin/env bash
# The main job on this machine, end to end: installs what is missing, builds,
# starts a local Jira emulator (HTTPS) and a local SMTP server, and runs the
# daily process-users job against them with a staff file dated from today.
# Everything is written below ./demo (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
/usr/bin/python3 scripts/demo.py build/release/jira-staff-sync "${1:-demo}"
