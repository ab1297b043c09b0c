#!/usr/bin/env bash
# Differential run of the settings reader against the reference decoder:
# COUNT generated settings files (SEED), decoded by the Go oracle and by
# SETTINGS_DECODE; prints the mismatches by class. With --check it fails when
# a value differs, when one side refuses what the other accepts, or when
# 0.5% of the files or more differ in their texts.
#
# usage: run.sh SETTINGS_DECODE COUNT SEED [EXAMPLES] [--check]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
decode=$(realpath "$1")
count=$2
seed=$3
examples=${4:-0}
check=${5:-}
work=$(mktemp -d /tmp/jss-settings-diff-XXXXXX)
trap 'rm -rf "$work"' EXIT
GOCACHE="$work/gocache" GO111MODULE=off GOPATH=/usr/share/gocode \
  go build -o "$work/oracle" "$here/oracle.go"
python3 "$here/generate.py" "$work/files" "$count" "$seed"
cd "$work/files"
ls | xargs "$work/oracle" >"$work/oracle.out"
ls | xargs "$decode" >"$work/program.out"
ls | xargs "$decode" --scan >"$work/scan.out"
python3 "$here/compare.py" "$work/files" "$work/oracle.out" "$work/program.out" \
  "$work/scan.out" "$work/oracle" "$decode" "$examples" $check
