# shellcheck shell=bash
# Sourced by the test script (or by hand before ctest): starts the sound servers that the
# tests using the real sound server run against, each with a null sink named $QM_TEST_SINK
# (48000 Hz, 16-bit) and a second one named $QM_TEST_SINK_WIDE (96000 Hz, 32-bit samples) for
# the tests of the wider sample formats:
# a private PulseAudio daemon and, where the packages are installed, a private PipeWire
# session (scripts/pipewire-session.sh). Both listen in a folder of this source tree's own,
# which tests/CMakeLists.txt names the same way, so that each test registered for a server
# finds it there: $QM_SOUND_SERVERS/pulseaudio/native and
# $QM_SOUND_SERVERS/pipewire/runtime/pulse/native. Stopped by their process ids.
# Exports PULSE_SERVER (the PulseAudio daemon), PULSE_RUNTIME_PATH, QM_TEST_SINK,
# QM_TEST_SINK_WIDE and QM_SOUND_SERVERS.

source "$(dirname "${BASH_SOURCE[0]}")/pipewire-session.sh"

# /tmp/qm-sound- and the first 12 hex digits of the MD5 of the tree's physical path.
qm_sound_servers_dir() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
    echo "/tmp/qm-sound-$(printf %s "$root" | md5sum | cut -c1-12)"
}

# A fresh folder of our own; refuses one that is not ours or whose servers still answer.
qm_sound_servers_prepare() {
    local dir=$1
    if [ -L "$dir" ] || { [ -e "$dir" ] && [ ! -O "$dir" ]; }; then
        echo "$dir is not a folder of this user's; remove it first" >&2
        return 1
    fi
    if [ -S "$dir/pulseaudio/native" ] && pactl -s "unix:$dir/pulseaudio/native" info >/dev/null 2>&1; then
        echo "The test sound servers in $dir are running already (another test run of this tree?)" >&2
        return 1
    fi
    rm -rf "$dir"
    mkdir -m 700 "$dir"
}

qm_pulse_start() {
    local dir
    dir=$(qm_sound_servers_dir)
    qm_sound_servers_prepare "$dir" || return 1
    export QM_SOUND_SERVERS=$dir QM_TEST_SINK=qm_null QM_TEST_SINK_WIDE=qm_null96
    export PULSE_RUNTIME_PATH="$dir/pulseaudio" PULSE_STATE_PATH="$dir/pulseaudio-state"
    mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
        -L module-native-protocol-unix \
        -L "module-null-sink sink_name=$QM_TEST_SINK rate=48000 channels=2 format=s16le norewinds=1" \
        -L "module-null-sink sink_name=$QM_TEST_SINK_WIDE rate=96000 channels=2 format=s32le norewinds=1" \
        >"$dir/pulseaudio.log" 2>&1 &
    QM_PULSE_PID=$!
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
    local up=""
    for _ in $(seq 1 100); do
        if pactl info >/dev/null 2>&1; then
            # The first sink stays the default one, as the tests of the default device expect.
            pactl set-default-sink "$QM_TEST_SINK" >/dev/null 2>&1 || true
            up=yes
            echo "PulseAudio test server running (pid $QM_PULSE_PID, sinks $QM_TEST_SINK and $QM_TEST_SINK_WIDE)"
            break
        fi
        sleep 0.1
    done
    if [ -z "$up" ]; then
        echo "PulseAudio test server did not start; its log:" >&2
        cat "$dir/pulseaudio.log" >&2
        return 1
    fi
    if qm_pipewire_available; then
        qm_pipewire_start "$dir/pipewire" "$QM_TEST_SINK" "" "$QM_TEST_SINK_WIDE" || return 1
    else
        echo "PipeWire is not installed: its tests are not registered"
    fi
}

qm_pulse_stop() {
    if [ -n "${QM_SOUND_SERVERS:-}" ]; then
        qm_pipewire_stop "$QM_SOUND_SERVERS/pipewire"
    fi
    if [ -n "${QM_PULSE_PID:-}" ]; then
        kill "$QM_PULSE_PID" 2>/dev/null || true
        wait "$QM_PULSE_PID" 2>/dev/null || true
        QM_PULSE_PID=""
    fi
    if [ -n "${QM_SOUND_SERVERS:-}" ]; then
        rm -rf "$QM_SOUND_SERVERS"
    fi
}
