#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"

# The program writes a 1000 Hz test tone, then measures it and prints the readings.
tone=$(mktemp --suffix=.wav)
trap 'rm -f "$tone"' EXIT
./build/bin/QuillonMeter --generate "$tone" --rate 48000 --seconds 5 --tone sine,1000
./build/bin/QuillonMeter --analyze "$tone" --auto
