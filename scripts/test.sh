#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test twice: a normal build and
# a build with AddressSanitizer and UndefinedBehaviorSanitizer; then the tests that run threads
# a third time, in a build with ThreadSanitizer that holds them alone. The tests that use the real
# sound server run against each of two private servers with a null sink (CTest labels
# pulseaudio and pipewire): a PulseAudio daemon and a PipeWire session, both stopped at exit.
# The measurement library's store tests run on SQLite and on a private PostgreSQL server
# (CTest label postgresql), also stopped at exit.
# Exits non-zero on any failure; the last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

source scripts/pulse-session.sh
source scripts/postgres-session.sh
trap 'qm_pulse_stop; qm_postgres_stop' EXIT
qm_pulse_start
qm_postgres_start

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

build build-test -DQM_SANITIZE=OFF
build build-sanitize -DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF
# Only the threaded tests and what they link (tests/CMakeLists.txt lists them); the
# suppressions for the uninstrumented system libraries are in scripts/tsan.supp.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_TSAN=ON -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target qm_threaded_tests
# The OpenAPI linter at its pinned version, into each build tree, before the tests need it.
for dir in build-test build-sanitize; do
    bash tests/app/remote/lint_openapi.sh "$dir" data/openapi.json --install-only
done

status=0
echo "== Include order =="
bash scripts/check-includes.sh || status=1
echo "== Installed program and package =="
bash scripts/check-install.sh build-test || status=1
echo "== Tests =="
ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 300 || status=1
echo "== Tests with AddressSanitizer and UndefinedBehaviorSanitizer =="
ctest --test-dir build-sanitize -j "$jobs" --output-on-failure --timeout 600 || status=1
echo "== Tests that run threads, with ThreadSanitizer =="
ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 600 || status=1
exit $status
