#!/usr/bin/env bash
# The settings key `parallel` against a slow Jira: a first load of 1,000
# employees (--create-all: a creation and two group additions each, 3,000
# requests) over HTTPS against the emulator answering after 20 ms, with
# parallel 1, 4, 16 and 32. Prints the wall time, requests per second, TLS
# handshakes (connections the emulator accepted) and the peak memory of each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/jss-bench-parallel-XXXXXX)
emulator=
trap 'if [ -n "$emulator" ]; then kill "$emulator" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
latency=${LATENCY_MS:-20}

/usr/bin/python3 - "$work" <<'PY'
import sys
sys.path.insert(0, "tests/peers")
from tls_files import make_tls_files
work = sys.argv[1]
make_tls_files(work)
with open(f"{work}/staff.csv", "w", encoding="utf-8") as f:
    f.write("Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n")
    for i in range(1000):
        f.write(f"Новиков;Пётр;new{i};new{i}@example.com;Работает;2020-01-01;;"
                "D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n")
PY

printf '%-9s %10s %12s %15s %12s %8s\n' parallel "wall (s)" "requests/s" "TLS handshakes" "peak memory" speedup
base=
for parallel in 1 4 16 32; do
  /usr/bin/python3 tests/peers/jira_emulator.py --token bench --groups it-members,confluence-users \
    --cert "$work/server.pem" --key "$work/server.key" --state-file "$work/state.json" \
    --latency "$latency" >"$work/port" &
  emulator=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(cat "$work/port")
  cat >"$work/settings.yaml" <<YAML
dataFile: staff.csv
host: https://127.0.0.1:$port
token: bench
parallel: $parallel
processUsers:
  defaultGroups: confluence-users
  createAll: true
YAML
  rm -rf "$work/logs"
  (cd "$work" && SSL_CERT_FILE="$work/ca.pem" /usr/bin/time -f '%e %M' -o time.txt \
    "$OLDPWD/build/release/jira-staff-sync" process-users -c settings.yaml >run.out)
  kill "$emulator"; wait "$emulator" 2>/dev/null || true
  emulator=
  read -r wall rss_kb <"$work/time.txt"
  base=${base:-$wall}
  /usr/bin/python3 - "$work/state.json" "$parallel" "$wall" "$rss_kb" "$base" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
parallel, wall, rss, base = sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
requests = len(state["requests"])
assert len(state["users"]) == 1000, "not every account was created"
print(f"{parallel:<9} {wall:10.2f} {requests / wall:12.0f} {state['connections']:15d} "
      f"{rss / 1024:9.1f} MiB {base / wall:7.1f}x")
PY
done
