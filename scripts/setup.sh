#!/usr/bin/env bash
# Installs the Debian packages clinlab needs (when missing) and builds it into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite
          libqt6sql6-psql libzint-dev libsodium-dev googletest libgtest-dev libbenchmark-dev
          postgresql postgresql-client libsqlite3-dev libpq-dev jq bsdextrautils fonts-liberation fonts-liberation2
          fonts-dejavu-core xdg-utils cups-client cups printer-driver-cups-pdf dpkg-dev file
          qt6-serialport-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_type=${CLINLAB_BUILD_TYPE:-RelWithDebInfo}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DCLINLAB_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build --parallel "$(nproc)"
