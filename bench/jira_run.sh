#!/usr/bin/env bash
# A real run against the local Jira emulator over HTTPS: 1,000 newcomers
# (a creation and two group additions each) and 1,000 dismissed employees.
# Prints the wall time, requests per second, TLS handshakes and the client's
# own CPU time per request.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/jss-bench-jira-XXXXXX)
trap 'kill "$emulator" 2>/dev/null || true; rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import datetime, sys
sys.path.insert(0, "tests/peers")
from tls_files import make_tls_files
work = sys.argv[1]
make_tls_files(work)
today = datetime.date.today()
yesterday = today - datetime.timedelta(days=1)
with open(f"{work}/staff.csv", "w", encoding="utf-8") as f:
    f.write("Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n")
    for i in range(1000):
        f.write(f"Новиков;Пётр;new{i};new{i}@example.com;Работает;{today};;"
                "D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n")
    for i in range(1000):
        f.write(f"Старов;Иван;new{i};new{i}@example.com;Не работает;2019-01-01;{yesterday};"
                "909EC8C0-D456-444D-A108-DC797AD08633\n")
PY

/usr/bin/python3 tests/peers/jira_emulator.py --token bench --groups it-members,confluence-users \
  --cert "$work/server.pem" --key "$work/server.key" --state-file "$work/state.json" \
  >"$work/port" &
emulator=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

cd "$work"
SSL_CERT_FILE="$work/ca.pem" /usr/bin/time -f '%e %U %S' -o time.txt \
  "$OLDPWD/build/release/jira-staff-sync" process-users -f staff.csv -j "https://127.0.0.1:$port" \
  -t bench >run.out
cd "$OLDPWD"
kill "$emulator"; wait "$emulator" 2>/dev/null || true
read -r wall user sys <"$work/time.txt"
/usr/bin/python3 - "$work/state.json" "$wall" "$user" "$sys" "$work/logs" <<'PY'
import glob, json, sys
state = json.load(open(sys.argv[1]))
wall, user, system = map(float, sys.argv[2:5])
requests = len(state["requests"])
errors = sum(open(p, encoding="utf-8").read().count("[Ошибка]")
             for p in glob.glob(sys.argv[5] + "/*/*/error.log"))
print(f"requests: {requests}, error records: {errors}")
print(f"wall time: {wall:.2f} s, {requests / wall:.0f} requests/s")
print(f"TLS handshakes (connections accepted): {state['connections']}")
print(f"client CPU: {user + system:.2f} s, {(user + system) / requests * 1000:.3f} ms per request")
PY
