# Sourced by the test script: starts a private PulseAudio daemon with a null sink for the
# tests that use the real sound server, and stops it by PID on exit.
# Exports PULSE_SERVER, PULSE_RUNTIME_PATH and QM_TEST_SINK (the null sink's name).

qm_pulse_start() {
    local dir
    dir=$(mktemp -d /tmp/qm-pulse.XXXXXX)
    export PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state"
    export QM_TEST_SINK=qm_null
    mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
        -L module-native-protocol-unix \
        -L "module-null-sink sink_name=$QM_TEST_SINK rate=48000 channels=2 format=s16le norewinds=1" \
        >"$dir/pulseaudio.log" 2>&1 &
    QM_PULSE_PID=$!
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
    for _ in $(seq 1 100); do
        if pactl info >/dev/null 2>&1; then
            echo "PulseAudio test server running (pid $QM_PULSE_PID, sink $QM_TEST_SINK)"
            return 0
        fi
        sleep 0.1
    done
    echo "PulseAudio test server did not start; its log:" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
}

qm_pulse_stop() {
    if [ -n "${QM_PULSE_PID:-}" ]; then
        kill "$QM_PULSE_PID" 2>/dev/null || true
        wait "$QM_PULSE_PID" 2>/dev/null || true
        QM_PULSE_PID=""
    fi
}
