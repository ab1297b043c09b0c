#!/usr/bin/env bash
# A seeded simulation of many mornings with random faults (tests/e2e/month.py)
# against the release binary; prints its figures and every violation.
# usage: bench/month.sh SEED MORNINGS
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cd tests/e2e
JSS_BINARY="$PWD/../../build/release/jira-staff-sync" PYTHONDONTWRITEBYTECODE=1 \
  exec /usr/bin/python3 month.py "${1:-1}" "${2:-200}"
