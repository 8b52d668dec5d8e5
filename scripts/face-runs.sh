#!/usr/bin/env bash
# Records what the faces print for a fixed set of runs, to compare two builds byte for byte:
#   scripts/face-runs.sh PROGRAM OUTDIR      runs every line of scripts/face-runs.txt (the
#                                            arguments, split at blanks) in a fresh folder with a
#                                            home of its own; keeps stdout, stderr, the exit code
#                                            and the digest of each sound file it wrote
#   scripts/face-runs.sh --compare DIR1 DIR2 lists every run whose records differ
# The runs need no sound server: they are refusals of options, --help, --version, --generate,
# --analyze of a file made here, a plan's --validate and the library's faces on a new file.
# --help names the help folder by the program's place: compare builds at one path (a copy of
# the older program beside the newer one).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/face-runs.txt

if [ "${1:-}" = --compare ]; then
    a=$2 b=$3 differ=0
    for cmd in "$a"/*.cmd; do
        n=$(basename "$cmd" .cmd)
        for k in out err rc files; do
            if [ -e "$a/$n.$k" ] || [ -e "$b/$n.$k" ]; then
                if ! cmp -s "$a/$n.$k" "$b/$n.$k"; then
                    echo "== [$n] $(cat "$cmd"): $k"
                    diff "$a/$n.$k" "$b/$n.$k" | sed 's/^/   /' || true
                    differ=1
                fi
            fi
        done
    done
    exit $differ
fi

program=$(realpath "$1")
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 2 s stereo 16-bit sine of 1000 Hz at -20 dBFS, 48000 Hz, written the same on every machine.
python3 - "$work/in.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    a = 32767 * 10 ** (-20 / 20)
    w.writeframes(b"".join(struct.pack("<hh", s, s) for s in
                           (round(a * math.sin(2 * math.pi * 1000 * k / 48000)) for k in range(96000))))
PY
# A sound file's digest without the float WAV's PEAK chunk, which holds the time of writing.
digest='import hashlib, sys
b = open(sys.argv[1], "rb").read()
start = b.find(b"data") if b[:4] == b"RIFF" else 0
print(sys.argv[1].rsplit("/", 1)[-1], len(b), hashlib.md5(b[start:]).hexdigest())'
n=0
while IFS= read -r line; do
    n=$((n + 1))
    run=$work/run
    rm -rf "$run"
    mkdir -p "$run/home/runtime"
    chmod 700 "$run/home/runtime"
    cp "$here/../data/examples/amplifier-plan.json" "$run/plan.json"
    cp "$work/in.wav" "$run/in.wav"
    read -ra argv <<<"$line"
    (cd "$run" && env -i PATH="$PATH" HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
        XDG_DATA_HOME="$run/home/.local" XDG_CACHE_HOME="$run/home/.cache" \
        XDG_RUNTIME_DIR="$run/home/runtime" QT_QPA_PLATFORM=offscreen \
        timeout 60 "$program" "${argv[@]}" >"$out/$n.out" 2>"$out/$n.err" </dev/null) && rc=0 || rc=$?
    echo "$rc" >"$out/$n.rc"
    echo "$line" >"$out/$n.cmd"
    for f in "$run"/gen*.wav "$run"/gen*.flac; do
        [ -f "$f" ] && python3 -c "$digest" "$f" >>"$out/$n.files"
    done
done <"$cases"
echo "$n runs recorded in $out"
