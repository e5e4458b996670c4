#!/usr/bin/env bash
# Saves docs/screenshot.png: the main window under a virtual X server, connected
# to the fake saber, enlarged to 1100 x 700 as a user would (it opens at
# 800 x 430, where the sound lists have no room) and on its Main Colour page.
#
# Needs (installs nothing itself): a build in build/ (build/MacOS/veloranthe and
# build/tests/fakeboard), Xvfb (Debian package xvfb), ImageMagick's import
# (imagemagick), xwininfo (x11-utils) and xdotool (xdotool), and write access
# to /dev (root): the tool looks for sabers there, so the fake saber is listed
# as /dev/cu.usbmodemFAKE while the script runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=docs/screenshot.png
device=/dev/cu.usbmodemFAKE

for tool in Xvfb import xwininfo xdotool; do
    command -v "$tool" >/dev/null || { echo "screenshot: needs $tool" >&2; exit 1; }
done
for program in "$build/MacOS/veloranthe" "$build/tests/fakeboard"; do
    [ -x "$program" ] || { echo "screenshot: needs a build ($program)" >&2; exit 1; }
done
[ -w /dev ] || { echo "screenshot: needs write access to /dev (run as root)" >&2; exit 1; }
[ ! -e "$device" ] || { echo "screenshot: $device is in use" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# until the condition holds, for at most ten seconds
wait_for() {
    for _ in $(seq 100); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    echo "screenshot: timed out waiting for: $1" >&2
    exit 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for '[ -s "$work/display" ]'
export DISPLAY=":$(head -n1 "$work/display")"

"$build/tests/fakeboard" /dev >"$work/board.log" &
pids+=($!)
wait_for '[ -e "$device" ]'

# its own home, so no preference of the user's is read or written
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    "$build/MacOS/veloranthe" >"$work/tool.log" 2>&1 &
pids+=($!)

# identified, and the colour and sound replies shown
wait_for 'grep -q "<< LIST?" "$work/board.log"'
sleep 3
window=$(xwininfo -root -tree | awk '/"Veloranthe v\./ { print $1; exit }')
[ -n "$window" ] || { echo "screenshot: no main window" >&2; exit 1; }
xdotool windowsize --sync "$window" 1100 700
# the Main Colour tab, the page control's first; the layout keeps its place at any size
xdotool mousemove --window "$window" 63 155 click 1
sleep 1
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "screenshot: $out"
