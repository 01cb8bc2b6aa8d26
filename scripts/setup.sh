#!/bin/bash
# Installs what is missing on a Debian 12 machine (apt, npm) and builds the interface and the host.
# Safe to run again: packages already present are not reinstalled and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 git brotli openssl perl util-linux
  libwebkit2gtk-4.1-dev libgtk-3-dev nlohmann-json3-dev libcurl4-openssl-dev libssh-dev libsecret-1-dev
  libzip-dev zlib1g-dev libbrotli-dev libsqlite3-dev libssl-dev libasio-dev libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
  nodejs npm
  webkit2gtk-driver xvfb xauth imagemagick chromium openbox xdotool x11-utils strace
  php-cli php-sqlite3 php-mysql mariadb-server mariadb-client openssh-server sshpass vsftpd apache2 libapache2-mod-php
  gnome-keyring libsecret-tools dbus dbus-x11
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm may come from elsewhere than Debian (the machines ship Node 20): keep what works.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | grep -v '^$' || true)
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -L node_modules ]; then
  # A worktree borrowing another tree's packages: `npm ci` would empty that tree's folder through the link.
  echo "node_modules is a link to $(readlink -f node_modules); leaving its packages as they are."
elif [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# ccache keeps compiled objects between builds and between clones of the tree (paths are taken relative to
# the clone, so a fresh clone on the same machine hits the cache).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD_TYPE=${MARLIX_BUILD_TYPE:-RelWithDebInfo}
cmake -S host -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
ninja -C build
