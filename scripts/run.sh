#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. With a display it opens the
# window (on the built-in loopback card where the machine has no other sound device).
# Without one it runs the program headless for ten seconds with the generator's current
# signal (a 1000 Hz sine unless the settings say otherwise) playing and prints the readings,
# one JSON line per published cycle.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# RelWithDebInfo: the configuration the tests run in.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    # A settings file of its own, so that the run starts as a first start and leaves the
    # user's settings alone.
    settings_dir=$(mktemp -d)
    trap 'rm -rf "$settings_dir"' EXIT
    ./build/bin/QuillonMeter --headless 10 --settings "$settings_dir/QuillonMeter.ini" --start-current
else
    exec ./build/bin/QuillonMeter
fi
