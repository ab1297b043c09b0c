#!/usr/bin/env bash
# Builds the tool and shows what it offers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
mkdir -p demo
cd demo
../build/release/jira-staff-sync --help
