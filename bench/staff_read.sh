#!/usr/bin/env bash
# Reads a generated staff file of 1,000,000 rows: the reader alone (MB/s) and
# a whole `process-users --dry-run` (wall time, peak memory).
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${ROWS:-1000000}
bash scripts/setup.sh >/dev/null
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DJSS_TESTS=OFF -DJSS_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" >/dev/null

work=build/bench/staff
mkdir -p "$work"
file="$work/staff-$rows-$(date +%F).csv"
[ -f "$file" ] || python3 bench/gen_staff.py "$file" "$rows"
size=$(stat -c %s "$file")
echo "staff file: $rows rows, $((size / 1000000)) MB"

build/bench/staff_read_bench "$file" 3

cd "$work"
rm -rf logs
/usr/bin/time -f '%e %M' -o time.txt taskset -c 0 ../jira-staff-sync process-users --dry-run \
  -f "$(basename "$file")" -t token >/dev/null
read -r wall rss_kb <time.txt
echo "process-users --dry-run on one core: ${wall} s wall," \
  "peak RSS $((rss_kb * 1024 / 1000000)) MB (limit: twice the file plus 50 MB =" \
  "$((2 * size / 1000000 + 50)) MB)"
rm -rf logs time.txt
