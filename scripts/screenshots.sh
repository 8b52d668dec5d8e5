#!/usr/bin/env bash
# Screenshots of the windows in the states a person meets them, taken as a person sees them: on a
# real X server (Xvfb) with a window manager (openbox) framing the windows, at 1366 x 768 at
# natural size and at 1920 x 1080 with the scale and the fonts at 1.5 times
# (QT_SCALE_FACTOR=1.5), the program on its built-in card and a settings file of
# its own. The program is driven as a user drives it, by its menus' keys, and by its remote
# interface where a button has no key (the generator's signals); each picture is the whole
# screen, so that a window's frame and its place on the screen show too. For looking at, one
# picture at a time; not run in CI.
#
# Usage: scripts/screenshots.sh OUT_FOLDER [natural] [large]     (both sizes when none is named)
# Pictures: OUT_FOLDER/SIZE-NN-STATE.png. QM_BINARY names another build of the program.
# Installs what is missing with apt-get (Debian 12): xvfb, xauth, openbox, xdotool, wmctrl,
# x11-apps (xwd), x11-utils (xdpyinfo, xwininfo, xprop), imagemagick (xwd to PNG), curl.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 ]]; then
    echo "usage: $0 OUT_FOLDER [natural] [large]" >&2
    exit 2
fi
out=$(realpath -m "$1")
shift
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(natural large)
binary=$(realpath -m "${QM_BINARY:-build/bin/QuillonMeter}")
[[ -x "$binary" ]] || { echo "no program at $binary: build it first (or set QM_BINARY)" >&2; exit 2; }
mkdir -p "$out"

# What is missing, from Debian's packages.
declare -A package_of=([Xvfb]=xvfb [xauth]=xauth [openbox]=openbox [xdotool]=xdotool [wmctrl]=wmctrl
                       [xwd]=x11-apps [xdpyinfo]=x11-utils [convert-im6.q16]=imagemagick [curl]=curl)
missing=()
for command in "${!package_of[@]}"; do
    command -v "$command" >/dev/null 2>&1 || missing+=("${package_of[$command]}")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo_=""
    [[ $(id -u) -eq 0 ]] || sudo_=sudo
    $sudo_ apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# ImageMagick's own converter by its Debian name: another "convert" may come first on the path.
to_png=$(command -v convert-im6.q16)

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null || true
        wait "${pids[$i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

number=0
size=""
shot() {  # shot STATE: the whole screen, once what was asked has been drawn
    sleep "${2:-1.2}"
    number=$((number + 1))
    local file
    file=$(printf '%s/%s-%02d-%s.png' "$out" "$size" "$number" "$1")
    # The screen with the frames the window manager draws, then each program window's own
    # contents over it, from the bottom of the stack up: on Xvfb the screen's picture does not
    # hold what the program drew into its windows.
    xwd -root -silent | "$to_png" xwd:- "$work/screen.png"
    local layers=("$work/screen.png") id info x y
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr -d ','); do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        grep -q "Map State: IsViewable" <<<"$info" || continue
        x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
        y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
        xwd -id "$id" -silent 2>/dev/null | "$to_png" xwd:- "$work/window-$id.png" 2>/dev/null || continue
        layers+=("$work/window-$id.png" -geometry "$(printf '%+d%+d' "$x" "$y")" -composite)
    done
    "$to_png" "${layers[@]}" "$file"
    echo "  $file"
}
keys() {  # keys KEY...: to the window that has the focus, as typed
    xdotool key --clearmodifiers --delay 120 "$@"
    sleep 0.6
}
window() {  # window TITLE: the id of the shown window of that exact title (waits up to 20 s)
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [[ -n "$id" ]] && break
        sleep 0.2
    done
    [[ -n "$id" ]] || { echo "no window \"$1\"" >&2; return 1; }
    echo "$id"
}
activate() {  # activate TITLE: its window to the front with the focus
    xdotool windowactivate --sync "$(window "$1")" 2>/dev/null || true
    sleep 0.4
}
seen() {  # seen TITLE STATE [WAIT]: the picture once the window is shown, else a note of it
    if window "$1" >/dev/null; then
        shot "$2" "${3:-1.5}"
    else
        echo "  (no window \"$1\" for $2)" >&2
    fi
}
close() {  # close TITLE: as its frame's close button does
    wmctrl -c "$1" 2>/dev/null || true
    sleep 0.8
}
api() {  # api METHOD PATH [JSON]: the remote interface of the running program; prints its answer
    local url token
    url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' "$run_dir/quillonmeter/api-server.json")
    token=$(cat "$run_dir/quillonmeter/api-token")
    curl -sf -X "$1" -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
        ${3:+--data "$3"} "${url%/}$2" || echo "  (the remote interface refused $1 $2)" >&2
}
measuring() {  # whether the program is measuring (a sweep, a check) as its status says
    ! api GET /status | grep -q '"measurement": *null'
}

main_title="Tarvi Digital Quillon Meter & Function Generator"
program_pid=""
start_program() {  # start_program ARGUMENTS...: the program on the built-in card, its main window shown
    rm -f "$run_dir/quillonmeter/api-server.json" "$run_dir/quillonmeter/api-token"
    # No sound server to reach: the program takes its built-in card.
    HOME="$work/home" XDG_RUNTIME_DIR="$run_dir" PULSE_SERVER="unix:$work/no-server" \
        QT_QPA_PLATFORM=xcb BROWSER=/bin/false "${scale[@]}" \
        "$binary" --settings "$work/home/QuillonMeter.ini" "$@" >>"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    window "$main_title" >/dev/null
    sleep 2
}
stop_program() {
    close "$main_title"
    for _ in $(seq 50); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.2
    done
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
}
wait_for_api() {
    for _ in $(seq 100); do
        [[ -s "$run_dir/quillonmeter/api-token" && -s "$run_dir/quillonmeter/api-server.json" ]] && return 0
        sleep 0.2
    done
    echo "the remote interface did not start" >&2
    return 1
}

for size in "${sizes[@]}"; do
    case "$size" in
        natural) geometry=1366x768 scale=(env) ;;
        # 1.5 times by the scale factor alone: on X the platform already derives a scale of
        # 1.5 from a font DPI of 144, so QT_FONT_DPI=144 beside it would make 2.25 times (a
        # screen of 853 x 480 in the program's pixels).
        large) geometry=1920x1080 scale=(env QT_SCALE_FACTOR=1.5) ;;
        *) echo "unknown size $size (natural or large)" >&2; exit 2 ;;
    esac
    echo "$size ($geometry):"
    number=0
    rm -rf "$work/home" "$work/run"
    mkdir -p "$work/home"
    run_dir="$work/run"
    mkdir -m 700 -p "$run_dir"
    display=""
    for n in $(seq 90 130); do
        if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
            display=":$n"
            break
        fi
    done
    [[ -n "$display" ]] || { echo "no free display number" >&2; exit 1; }
    Xvfb "$display" -screen 0 "${geometry}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.2
    done
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    sleep 1

    # The first start, with the remote interface on: the status line names it.
    start_program --serve 0
    wait_for_api
    activate "$main_title"
    shot main-window-meter-page-remote-on
    keys ctrl+Tab
    shot main-window-generator-page
    # The two-tone pair (SMPTE, the preset at first start) by its button, which has no key of its
    # own: twelve Tabs from the page's tab reach it there. The status tells whether it plays.
    keys Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
    sleep 3
    if api GET /status | grep -q '"tones":\[{[^]]*},{'; then
        shot main-window-generator-page-two-tone-playing
        keys ctrl+Tab
        shot main-window-meter-page-two-tone-playing 2
    else
        echo "  (the two-tone pair did not start: the generator page's order of Tab has changed)" >&2
        keys ctrl+Tab
    fi
    api PUT /generator '{"running":false}' >/dev/null
    sleep 1
    api PUT /generator '{"tones":[{"type":"sine","start":1000}],"running":true}' >/dev/null
    sleep 2

    # View: the spectrum with the cursor on it, the large readout, the dark plots: one window
    # over the main window at a time, so that each picture shows whole the window it is of.
    keys alt+v s
    spectrum=$(window "Spectrum and Scope")
    sleep 2
    eval "$(xdotool getwindowgeometry --shell "$spectrum")"
    xdotool mousemove --sync $((X + WIDTH * 30 / 100)) $((Y + HEIGHT * 30 / 100))
    shot spectrum-window-cursor 1.5
    xdotool mousemove 0 0
    close "Spectrum and Scope"
    activate "$main_title"
    keys alt+v l
    seen "Large Readout" large-readout 2
    close "Large Readout"
    activate "$main_title"
    keys alt+v d alt+v s
    seen "Spectrum and Scope" spectrum-window-dark-plots 2.5
    close "Spectrum and Scope"
    activate "$main_title"
    keys alt+m f
    seen "Frequency Sweep" frequency-sweep-dark-plots
    close "Frequency Sweep"
    activate "$main_title"
    keys alt+v d

    # Each sweep window before, during and after its run (the default sweeps).
    for sweep in "Frequency Sweep:f" "Level Sweep:l"; do
        title=${sweep%%:*}
        name=$(tr 'A-Z ' 'a-z-' <<<"$title")
        activate "$main_title"
        keys alt+m "${sweep##*:}"
        seen "$title" "$name-before"
        activate "$title"
        keys alt+s
        shot "$name-during" 5
        for _ in $(seq 120); do  # until the program measures no more: at most two minutes
            measuring || break
            sleep 1
        done
        shot "$name-after" 1.5
        close "$title"
    done

    # Measure > Library..., Setup > Check Sound Path... before and after its check.
    activate "$main_title"
    keys alt+m b
    seen "Measurement Library" library-window 1.5
    close "Measurement Library"
    activate "$main_title"
    keys alt+s p
    seen "Check Sound Path" path-check-before 1.5
    keys alt+r
    shot path-check-after 12
    keys Escape
    close "Check Sound Path"

    # The dialogs of the Setup menu, the help window, the about box.
    activate "$main_title"
    keys alt+s Down Return  # Select Sound Cards... (no key of its own)
    seen "Select Sound Devices" device-dialog 1.5
    keys Escape
    activate "$main_title"
    keys alt+s s
    shot sound-card-levels 2
    keys Escape
    activate "$main_title"
    keys alt+s l
    seen "Calibration" calibration-dialog 1.5
    keys Escape
    activate "$main_title"
    keys alt+s c
    seen "Remote Control" remote-control-dialog 1.5
    keys alt+l Return  # kept on for the next start
    activate "$main_title"
    keys alt+h c  # Help > Contents & Index...: no browser here, the program's own help window
    shot help-window 2.5
    xdotool search --onlyvisible --name "^Help" 2>/dev/null | head -1 | xargs -r -I{} wmctrl -i -c {} || true
    sleep 0.8
    activate "$main_title"
    keys alt+h a
    shot about-box 1.5
    keys Escape
    stop_program

    # The next start: the remote interface kept on (by the dialog above), the window as it
    # opens then.
    start_program
    shot main-window-next-start-remote-kept 2
    stop_program

    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null || true
        wait "${pids[$i]}" 2>/dev/null || true
    done
    pids=()
done
echo "the program's output: none kept; look at each picture in $out"
