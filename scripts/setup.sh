#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and
# builds the release binary into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config dpkg-dev file lintian adduser systemd time strace
  libyaml-dev libcurl4-openssl-dev nlohmann-json3-dev
  libssl-dev openssl ca-certificates python3 python3-aiosmtpd
  googletest libgtest-dev
  clang-14 libclang-rt-14-dev libfuzzer-14-dev python3-h2
  golang-go golang-gopkg-yaml.v3-dev
  systemd-container prometheus-node-exporter apt-listchanges curl faketime
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DJSS_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
