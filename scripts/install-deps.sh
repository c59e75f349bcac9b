#!/usr/bin/env bash
# Installs everything the build, the tests and the game need on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PKGS=(
  build-essential g++ cmake pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  clang libclang-rt-dev
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev
  libjpeg62-turbo-dev
  libboost-stacktrace-dev
  libfreetype-dev fonts-dejavu-core
  zlib1g-dev
  xvfb xauth x11-utils
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
need_miniaudio=0
dpkg-query -W -f='${Status}' libminiaudio-dev 2>/dev/null | grep -q "install ok installed" || need_miniaudio=1

if [ ${#missing[@]} -eq 0 ] && [ $need_miniaudio -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# miniaudio is only packaged in trixie: add that suite, pinned low so that
# nothing else is ever upgraded from it.
if [ $need_miniaudio -eq 1 ]; then
  if [ ! -f /etc/apt/sources.list.d/zk-trixie.sources ]; then
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      | $SUDO tee /etc/apt/sources.list.d/zk-trixie.sources >/dev/null
    printf 'Package: *\nPin: release n=trixie\nPin-Priority: 100\n' | $SUDO tee /etc/apt/preferences.d/zk-trixie-pin >/dev/null
  fi
fi

$SUDO apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $need_miniaudio -eq 1 ]; then
  $SUDO apt-get install -y -q --no-install-recommends -t trixie libminiaudio-dev
fi

# Only miniaudio may come from trixie.
from_trixie=$(apt list --installed 2>/dev/null | grep -E '/trixie' | cut -d/ -f1 | grep -v '^libminiaudio' || true)
if [ -n "$from_trixie" ]; then
  echo "warning: packages installed from trixie besides miniaudio: $from_trixie" >&2
fi
