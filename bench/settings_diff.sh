#!/usr/bin/env bash
# Differential test of the settings reader against the reference decoder
# (Go's gopkg.in/yaml.v3, Debian's golang-gopkg-yaml.v3-dev): N generated
# settings files, decoded by both; prints the mismatches by class.
#
# usage: bench/settings_diff.sh [N] [SEED] [EXAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-500}
seed=${2:-1}
examples=${3:-0}
bash scripts/setup.sh >/dev/null
for p in golang-go golang-gopkg-yaml.v3-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null
done
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DJSS_TESTS=OFF -DJSS_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target settings_decode >/dev/null
work=$(mktemp -d /tmp/jss-settings-diff-XXXXXX)
trap 'rm -rf "$work"' EXIT
GOCACHE="$work/gocache" GO111MODULE=off GOPATH=/usr/share/gocode \
  go build -o "$work/oracle" tests/settings_diff/oracle.go
python3 tests/settings_diff/generate.py "$work/files" "$count" "$seed"
(cd "$work/files" && ls | xargs "$work/oracle") >"$work/oracle.out"
(cd "$work/files" && ls | xargs "$OLDPWD/build/bench/settings_decode") >"$work/program.out"
python3 tests/settings_diff/compare.py "$work/files" "$work/oracle.out" "$work/program.out" \
  "$examples"
