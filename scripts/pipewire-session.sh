# shellcheck shell=bash
# A private PipeWire session for the tests that use the real sound server: PipeWire, its
# session manager WirePlumber and pipewire-pulse (the PulseAudio protocol the program
# speaks) under a D-Bus session bus of their own (dbus-run-session), with XDG_RUNTIME_DIR,
# HOME and the XDG folders in the session's folder, so that nothing of the user's session is
# used or changed; it needs no systemd user session and runs as root. A null sink is made
# through pactl. Every process is ended by its own id.
#
# Sourced (the test scripts):
#   qm_pipewire_start DIR SINK [--no-session-manager|""] [WIDE_SINK]
#                                   starts, waits until the sink (and the wide one) is there
#   qm_pipewire_stop DIR                                 stops the session started in DIR
#   qm_pipewire_available                                true where the packages are installed
# Run (the tests' private servers start it the same way):
#   dbus-run-session -- bash pipewire-session.sh serve DIR SINK WATCH_PID [--no-session-manager|""] [WIDE_SINK]
# The session's PulseAudio address is unix:DIR/runtime/pulse/native; each server's process id
# is in DIR/pipewire.pid, DIR/wireplumber.pid and DIR/pipewire-pulse.pid; DIR/ready appears once
# the null sink exists (and, with the session manager, is the default sink). WIDE_SINK, when
# given, is a second null sink at 96000 Hz with 32-bit samples (s32le).

qm_pipewire_available() {
    command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null &&
        command -v wireplumber >/dev/null && command -v dbus-run-session >/dev/null &&
        command -v pactl >/dev/null
}

# Inside the session's bus: starts the three servers, makes the sink, then stays until it
# is told to stop (TERM) or the process WATCH_PID ends, and ends each server by its id.
qm_pipewire_serve() {
    local dir=$1 sink=$2 watch=$3 manager=${4:-} wide=${5:-}
    local pids=()
    # shellcheck disable=SC2317  # called by the trap
    stop() {
        local pid
        for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
            kill "${pids[i]}" 2>/dev/null || true
        done
        for pid in "${pids[@]}"; do
            wait "$pid" 2>/dev/null || true
        done
        exit 0
    }
    trap stop TERM INT
    echo $$ >"$dir/serve.pid"
    if [ -n "$wide" ]; then
        # The graph may run at the wide sink's rate too, so that a stream at 96000 Hz to it
        # passes no resampler (the graph otherwise stays at 48000 Hz).
        mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
        printf 'context.properties = {\n    default.clock.allowed-rates = [ 48000 96000 ]\n}\n' \
            >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/qm-rates.conf"
    fi
    pipewire >"$dir/pipewire.log" 2>&1 &
    pids+=($!)
    echo $! >"$dir/pipewire.pid"
    # The session manager and pipewire-pulse connect to PipeWire's socket.
    for _ in $(seq 1 100); do
        [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
        sleep 0.05
    done
    if [ "$manager" != "--no-session-manager" ]; then
        wireplumber >"$dir/wireplumber.log" 2>&1 &
        pids+=($!)
        echo $! >"$dir/wireplumber.pid"
    fi
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    pids+=($!)
    echo $! >"$dir/pipewire-pulse.pid"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    local made="" madeWide=""
    for _ in $(seq 1 200); do
        if [ -z "$made" ] && pactl info >/dev/null 2>&1; then
            made=$(pactl load-module module-null-sink "sink_name=$sink" rate=48000 channels=2 \
                "sink_properties=\"device.description='Null Output'\"" 2>>"$dir/pactl.log") || made=""
        fi
        if [ -n "$made" ] && [ -n "$wide" ] && [ -z "$madeWide" ]; then
            madeWide=$(pactl load-module module-null-sink "sink_name=$wide" rate=96000 format=s32le channels=2 \
                "sink_properties=\"device.description='Null Output 96 kHz'\"" 2>>"$dir/pactl.log") || madeWide=""
            # The first sink stays the default one.
            if [ -n "$madeWide" ]; then
                pactl set-default-sink "$sink" 2>>"$dir/pactl.log" || true
            fi
        fi
        if [ -n "$wide" ] && ! pactl list short sinks 2>/dev/null | grep -q "	$wide	"; then
            sleep 0.05
            continue
        fi
        if [ -n "$made" ] && pactl list short sinks 2>/dev/null | grep -q "	$sink	"; then
            # The session manager picks the new sink as the default; without one there is none.
            if [ "$manager" = "--no-session-manager" ] || [ "$(pactl get-default-sink 2>/dev/null)" = "$sink" ]; then
                touch "$dir/ready"
                break
            fi
        fi
        sleep 0.05
    done
    while kill -0 "$watch" 2>/dev/null; do
        sleep 0.2 &
        wait $! || true
    done
    stop
}

qm_pipewire_start() {
    local dir=$1 sink=$2 manager=${3:-} wide=${4:-}
    local script
    script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pipewire-session.sh"
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state" "$dir/config"
    chmod 700 "$dir/runtime"
    rm -f "$dir/ready"
    env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_STATE_HOME="$dir/state" \
        XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/home" \
        dbus-run-session -- bash "$script" serve "$dir" "$sink" "$$" "$manager" "$wide" \
        >"$dir/dbus-run-session.log" 2>&1 &
    echo $! >"$dir/session.pid"
    for _ in $(seq 1 200); do
        if [ -e "$dir/ready" ]; then
            echo "PipeWire test session running (pid $(cat "$dir/session.pid"), sink $sink, $dir)"
            return 0
        fi
        sleep 0.05
    done
    echo "The PipeWire test session did not start; its logs:" >&2
    tail -n 20 "$dir"/*.log >&2
    qm_pipewire_stop "$dir"
    return 1
}

qm_pipewire_stop() {
    local dir=$1 session serve
    session=$(cat "$dir/session.pid" 2>/dev/null) || return 0
    serve=$(cat "$dir/serve.pid" 2>/dev/null) || serve=""
    # The serving shell ends its servers; before it runs, the session itself is ended.
    kill "${serve:-$session}" 2>/dev/null || true
    # dbus-run-session ends its bus once the serving shell is gone.
    wait "$session" 2>/dev/null || true
    rm -f "$dir/session.pid" "$dir/serve.pid" "$dir/ready"
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = "serve" ]; then
    shift
    qm_pipewire_serve "$@"
fi
