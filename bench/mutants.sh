#!/usr/bin/env bash
# One-line faults put into a copy of the tree one at a time: which ones the
# test suite catches. A developers' tool, not part of CI; see mutants.py.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/mutants.py" "$@"
