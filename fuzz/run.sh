#!/usr/bin/env bash
# Runs one fuzz target for SECONDS over its seed corpus (FOLDER/corpus, the
# regression inputs of past findings included) with its dictionary, if it
# has one. New inputs go to a temporary folder, so the corpus in the
# repository stays as it is.
#   fuzz/run.sh TARGET FOLDER SECONDS [libFuzzer options...]
set -euo pipefail
target=$1 folder=$2 seconds=$3
shift 3
work=$(mktemp -d /tmp/jss-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
         -artifact_prefix="$work/" -print_final_stats=1)
if [ -f "$folder/dict" ]; then options+=(-dict="$folder/dict"); fi
status=0
"$target" "${options[@]}" "$@" "$work" "$folder/corpus" 2>"$work/log" || status=$?
grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/log" || true
if [ "$status" != 0 ]; then
  tail -n 60 "$work/log"
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$f" ] && { echo "finding: $f"; base64 -w0 "$f"; echo; }
  done
  exit "$status"
fi
