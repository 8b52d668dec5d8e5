#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only what is missing is installed, so a second run costs a second.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  librsvg2-bin dpkg-dev file desktop-file-utils appstream man-db lintian  # icons, package, its checks
  libfftw3-dev libsndfile1-dev uuid-dev libeigen3-dev nlohmann-json3-dev  # JSON read strictly: plans, requests
  qt6-httpserver-dev qt6-websockets-dev  # the local HTTP/JSON interface (its CMake files need both)
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  qt6-svg-dev  # a plot saved as SVG (Qt SVG's generator)
  libqt6sql6-sqlite libqt6sql6-psql  # the measurement library's drivers: SQLite, PostgreSQL
  postgresql  # its tests' private server (initdb and pg_ctl in a temporary folder)
  python3-jsonschema  # the JSON faces' lines held against their schema files
  libpulse-dev libasound2-dev libasound2-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev locales  # the tests' strict JSON reader; a decimal-comma locale for them
  python3-jsonschema  # the JSON faces held against their schema files by a real validator
  pulseaudio pulseaudio-utils alsa-utils sox
  # The tests run against PipeWire too: a private session of its own under its own bus.
  pipewire pipewire-pulse wireplumber dbus
  xvfb xauth
  libcups2-dev cups-client cups-daemon poppler-utils
  libxml2-utils  # xmllint: the JUnit report read by a strict XML parser
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The OpenAPI description's linter comes from the npm registry (tests/app/remote/lint_openapi.sh):
# Node.js and npm from Debian where the machine has none (a Node.js of another source brings its
# own npm, which Debian's npm package would conflict with).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The JSON and CSV faces are tested in a locale that writes numbers with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Making the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
# The plans' PDF report takes its paper from the locale: tested in one of Letter paper too.
if ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\?8'; then
  echo "Making the locale en_US.UTF-8"
  $sudo localedef -i en_US -f UTF-8 en_US.UTF-8
fi
