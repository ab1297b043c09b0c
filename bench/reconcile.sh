#!/usr/bin/env bash
# A full reconciliation of 10,000 staff that are already in step with Jira
# (reconcile with createAll and disableAll), against the local emulator
# answering with 20 ms of latency, at parallel 1 and 16, reading Jira through
# the groups' member lists and, for comparison, one account at a time (a
# Jira that refuses the lists). Each is run as the plan (a dry run) and for
# real. Prints the wall time, the requests sent, the requests that changed
# something (0 is right) and the client's peak memory.
#
# usage: bench/reconcile.sh [STAFF] [LATENCY_MS]
# MODES="lists single" and PARALLEL="1 16" choose what is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
staff=${1:-10000}
latency=${2:-20}
bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/jss-bench-reconcile-XXXXXX)
emulator=
trap 'if [ -n "$emulator" ]; then kill "$emulator" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# The staff file and the Jira that already matches it: three in four at
# work with their groups, the rest dismissed and switched off.
/usr/bin/python3 - "$work" "$staff" <<'PY'
import json, sys
work, staff = sys.argv[1], int(sys.argv[2])
it = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794"
users = {}
groups = {"it-members": [], "confluence-users": [], "jira-software-users": []}
with open(f"{work}/staff.csv", "w", encoding="utf-8") as f:
    f.write("Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n")
    for i in range(staff):
        login = f"u{i}"
        at_work = i % 4 != 3
        status = "Работает" if at_work else "Не работает"
        f.write(f"Сотрудник;{i};{login};{login}@example.com;{status};2020-01-01;"
                f"{'' if at_work else '2021-01-01'};{it}\n")
        users[login] = {"name": login, "emailAddress": f"{login}@example.com",
                        "displayName": f"Сотрудник {i}", "active": at_work}
        # A switched-off account keeps its groups, as in Jira.
        for g in groups:
            groups[g].append(login)
json.dump({"users": users, "groups": groups}, open(f"{work}/jira.json", "w"))
PY

for mode in ${MODES:-lists single}; do
for parallel in ${PARALLEL:-1 16}; do
for run in plan run; do
  cat >"$work/config.yaml" <<YAML
token: bench
dataFile: staff.csv
reconcile: true
parallel: $parallel
processUsers:
  defaultGroups: confluence-users
  createAll: true
  disableAll: true
YAML
  refuse=()
  [ "$mode" = single ] && refuse=(--no-member-lists)
  /usr/bin/python3 tests/peers/jira_emulator.py --token bench --latency "$latency" \
    --load "$work/jira.json" --warm --state-file "$work/state.json" "${refuse[@]}" >"$work/port" &
  emulator=$!
  for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
  echo "host: http://127.0.0.1:$(cat "$work/port")" >>"$work/config.yaml"
  dry=()
  [ "$run" = plan ] && dry=(--dry-run)
  (cd "$work" && /usr/bin/time -f '%e %M' -o time.txt \
    "$OLDPWD/build/release/jira-staff-sync" process-users -c config.yaml "${dry[@]}" >run.out)
  kill "$emulator"; wait "$emulator" 2>/dev/null || true
  emulator=
  read -r wall rss_kb <"$work/time.txt"
  /usr/bin/python3 - "$work/state.json" "$parallel" "$staff" "$latency" "$wall" "$rss_kb" "$mode" "$run" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
parallel, staff, latency, wall, rss_kb = sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), int(sys.argv[6])
mode = ("member lists" if sys.argv[7] == "lists" else "one by one") + ", " + sys.argv[8]
requests = state["requests"]
changing = [r for r in requests if r["method"] != "GET"]
print(f"{mode}, parallel {parallel}: {staff} staff in step, {latency} ms latency: {wall:.2f} s wall, "
      f"{len(requests)} requests ({len(requests) / wall:.0f}/s), {len(changing)} that change "
      f"something, peak RSS {rss_kb // 1024} MB")
PY
  rm -rf "$work/logs" "$work/state.json" "$work/jira-staff-sync.state"
done
done
done
