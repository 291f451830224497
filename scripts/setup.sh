#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need.
# Idempotent: packages already present are left alone and apt is not asked again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  libpq-dev libzip-dev zlib1g-dev
  postgresql-15 postgresql-15-pldebugger postgresql-contrib postgresql-client-15
  fonts-noto-cjk xvfb xauth
  poppler-utils qt6-image-formats-plugins qt6-translations-l10n
  pgformatter unicode-data
)

# Optional: clang with the libFuzzer and sanitizer run-times, for
# scripts/fuzz.sh only (`setup.sh --fuzz`); the normal and CI builds never use them.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# The server package would create and start a system cluster; tests run their own.
if [ ! -e /etc/postgresql-common/createcluster.conf ]; then
  $SUDO mkdir -p /etc/postgresql-common
  echo "create_main_cluster = false" | $SUDO tee /etc/postgresql-common/createcluster.conf >/dev/null
fi
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
