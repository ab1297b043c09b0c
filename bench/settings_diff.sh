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
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DJSS_TESTS=OFF -DJSS_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target settings_decode >/dev/null
bash tests/settings_diff/run.sh build/bench/settings_decode "$count" "$seed" "$examples"
