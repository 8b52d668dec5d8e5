#!/usr/bin/env bash
# Checks the program as it is installed, from a build that has been made already:
#   scripts/check-install.sh [BUILD]        (BUILD: the build folder, build-test by default)
# It installs the build into a temporary prefix and runs the installed program from there
# (--version, --help, a wrong argument, a headless run on the built-in card with the endpoint
# library found in the library folder, and a run without the library), validates the desktop
# file, the metainfo and the manual page, and builds the Debian package and checks its files
# and dependencies, and runs lintian on it. Exits non-zero on the first failure, saying what failed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-test}
app_id=org.quillonmeter.QuillonMeter
work=$(mktemp -d /tmp/qm-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-install: FAILED: $*" >&2
    exit 1
}
pass() {
    echo "check-install: ok: $*"
}

echo "== Installed program and package =="
version=$(sed -n 's/^project(QuillonMeter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || fail "no project version in CMakeLists.txt"

# --- Install into a temporary prefix ---------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }
installed=(
    bin/QuillonMeter
    bin/quillonmeter
    lib/quillonmeter/libTarviVista.so
    share/doc/quillonmeter/html/index.html
    share/doc/quillonmeter/copyright
    share/doc/quillonmeter/changelog.gz
    share/applications/$app_id.desktop
    share/metainfo/$app_id.metainfo.xml
    share/icons/hicolor/scalable/apps/$app_id.svg
    share/man/man1/quillonmeter.1.gz
    share/man/man1/QuillonMeter.1.gz
    share/quillonmeter/schema/readings-line.schema.json
    share/quillonmeter/schema/check-path.schema.json
    share/quillonmeter/schema/plan-step.schema.json
    share/quillonmeter/openapi.json
    share/doc/quillonmeter/examples/python/quillonmeter.py
    share/doc/quillonmeter/examples/python/thd_vs_level.py
    share/doc/quillonmeter/examples/python/production_check.py
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    installed+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for file in "${installed[@]}"; do
    [[ -e "$prefix/$file" ]] || fail "cmake --install did not install $file"
done
for size in "${sizes[@]}"; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png" | grep -q "PNG image data, $size x $size," ||
        fail "the ${size}x${size} icon is not a PNG of that size"
done
# Nothing beside the program: what it finds, it finds in the prefix's folders.
[[ ! -e "$prefix/bin/libTarviVista.so" && ! -e "$prefix/bin/help" ]] || fail "library or help pages in bin/"
pass "cmake --install --prefix: ${#installed[@]} files in place"

# --- The installed program ---------------------------------------------------------------------
program=$prefix/bin/QuillonMeter
"$program" --version >"$work/version.txt" || fail "--version exited $?"
[[ "$(sed -n 1p "$work/version.txt")" == "QuillonMeter $version" ]] || fail "--version printed: $(cat "$work/version.txt")"
[[ "$(sed -n 2p "$work/version.txt")" == Build* ]] || fail "--version printed no build text"
pass "--version: $(tr '\n' ' ' <"$work/version.txt")"

"$program" --help >"$work/help.txt" 2>&1 || fail "--help exited $?"
grep -qxF "Help pages: $prefix/share/doc/quillonmeter/html/index.html" "$work/help.txt" ||
    fail "--help does not name the help pages in the documentation folder: $(cat "$work/help.txt")"
pass "--help: exit 0, help pages in share/doc/quillonmeter/html"

status=0
"$program" --no-such-option >/dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "a wrong argument exited $status, not 2"
pass "a wrong argument: exit 2"

# A first start on the built-in card: no sound server (the program is pointed at none), a
# settings file, a home and a runtime folder of its own, and the endpoint-library path of
# kernel 6, so that the library must be found in lib/quillonmeter.
run_headless() {  # run_headless PROGRAM SECONDS NAME
    mkdir -p "$work/$3/home" "$work/$3/runtime"
    chmod 700 "$work/$3/runtime"
    HOME="$work/$3/home" XDG_CONFIG_HOME="$work/$3/home/.config" XDG_RUNTIME_DIR="$work/$3/runtime" \
        PULSE_SERVER="unix:$work/no-server" QT_QPA_PLATFORM=offscreen \
        timeout 120 "$1" --headless "$2" --settings "$work/$3/settings.ini" --start-current --os-major 6 \
        >"$work/$3/out.txt" 2>"$work/$3/err.txt"
}
run_headless "$program" 3 installed || fail "the headless run exited $?: $(cat "$work/installed/err.txt")"
! grep -q "Unable to find" "$work/installed/err.txt" || fail "the headless run: $(cat "$work/installed/err.txt")"
grep -q '"locked":true' "$work/installed/out.txt" ||
    fail "the headless run published no locked reading: $(cat "$work/installed/out.txt" "$work/installed/err.txt")"
pass "--headless 3 on the built-in card: $(grep -c '^{' "$work/installed/out.txt") readings, locked"

# Without the library the program ends with the message that names both folders.
cp -a "$prefix" "$work/nolib"
rm "$work/nolib/lib/quillonmeter/libTarviVista.so"
run_headless "$work/nolib/bin/QuillonMeter" 1 nolib || true
grep -qF "Unable to find 'libTarviVista.so' in applications folder. Looked in $work/nolib/bin/ and $work/nolib/lib/quillonmeter/." \
    "$work/nolib/err.txt" || fail "without the library: $(cat "$work/nolib/err.txt")"
[[ ! -s "$work/nolib/out.txt" ]] || fail "without the library the program still measured"
pass "without the library: the message names bin/ and lib/quillonmeter/"

# --- Desktop file, metainfo, manual page -------------------------------------------------------
desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
grep -qx "GenericName=Audio Distortion Meter" "$prefix/share/applications/$app_id.desktop" || fail "GenericName"
grep -qx "Categories=AudioVideo;Audio;Engineering;" "$prefix/share/applications/$app_id.desktop" || fail "Categories"
pass "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.txt")"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "metainfo: no release $version"
pass "appstreamcli validate"

page=$prefix/share/man/man1/quillonmeter.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "man --warnings: $warnings"
MANWIDTH=200 man -l "$page" 2>/dev/null >"$work/man.txt"
grep -q "QuillonMeter $version" "$work/man.txt" || fail "the manual page is not that of version $version"
# Every option that --help shows has its entry in the manual page.
for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help.txt" | sort -u); do
    grep -qE -- "^ +$option( |,|$)" "$work/man.txt" || fail "the manual page has no entry for $option"
done
for where in "Tarvi Digital Quillon Meter.ini" "Tarvi Error.txt"; do
    grep -qF "$where" "$work/man.txt" || fail "the manual page does not say where $where lives"
done
pass "man -l: no warnings, every option of --help described"

# --- The Debian package ------------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(echo "$work"/package/quillonmeter_"$version"_*.deb)
[[ -f "$deb" ]] || fail "cpack made no quillonmeter_${version}_*.deb: $(ls "$work/package")"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||' >"$work/contents.txt"
for file in "${installed[@]}"; do
    grep -qxF "$file" "$work/contents.txt" || fail "the package lacks /usr/$file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libfftw3-double3 libpulse0 libasound2 libsndfile1; do
    [[ ", $depends," == *", $package "* ]] || fail "the package does not depend on $package: $depends"
done
# The packaged program runs from the unpacked tree as it does from /usr.
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/QuillonMeter" --version | grep -qxF "QuillonMeter $version" || fail "the packaged program"
pass "cpack -G DEB: $(basename "$deb"), $(wc -l <"$work/contents.txt") entries"
# Debian's own checker: no error and no warning (its informational notes aside).
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian: $(cat "$work/lintian.txt")"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quillonmeter/changelog.gz | gzip -dc |
    head -1 | grep -qF "quillonmeter ($version)" || fail "the package's changelog does not begin with version $version"
pass "lintian: no error or warning; the changelog begins with $version"
pass "Depends: $depends"
