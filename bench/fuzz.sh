#!/usr/bin/env bash
# A long fuzzing campaign: every libFuzzer target for SECONDS (default 600)
# or RUNS executions (when set), JOBS targets at a time (default 1). Prints
# the executions of each target and stops at the first finding, whose input
# it shows in base64.
#   bench/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
runs=${RUNS:--1}
jobs=${JOBS:-1}
if [ ! -x build/fuzz/staff_file_fuzzer ] || [ "${REBUILD:-1}" = 1 ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJSS_FUZZ=ON -DJSS_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j"$(nproc)" >/dev/null
fi
# Lighter AddressSanitizer bookkeeping (no allocation stacks, a small
# quarantine): two to three times the executions. A finding is run again
# with the full options to see where its memory came from.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16:max_malloc_fill_size=0}
targets=(staff_file answer message_body command_line settings address mail_header smtp_reply)
out=$(mktemp -d /tmp/jss-campaign-XXXXXX)
run_one() {
  local t=$1 extra=()
  # A command line is short; very long words only spend the time on
  # suggestions for unknown flags.
  if [ "$t" = command_line ]; then extra+=(-max_len=1024); fi
  # A slow machine (a build beside the campaign) must not pass for a hang.
  if bash fuzz/run.sh "build/fuzz/${t}_fuzzer" "fuzz/$t" "$seconds" -runs="$runs" \
      -timeout="${TIMEOUT:-60}" "${extra[@]}" >"$out/$t.log" 2>&1; then
    echo ok >"$out/$t.status"
  else
    echo FINDING >"$out/$t.status"
  fi
}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
done
wait
printf '%-14s %15s %10s %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  execs=$(grep -oP 'stat::number_of_executed_units: \K[0-9]+' "$out/$t.log" || echo 0)
  rate=$(grep -oP 'stat::average_exec_per_sec: +\K[0-9]+' "$out/$t.log" || echo 0)
  printf '%-14s %15s %10s %s\n' "$t" "$execs" "$rate" "$(cat "$out/$t.status")"
  if [ "$(cat "$out/$t.status")" != ok ]; then sed 's/^/    /' "$out/$t.log" | tail -n 40; fi
done
echo "logs: $out"
