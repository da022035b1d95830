#!/usr/bin/env bash
# Measures what the desktop window costs: starts the program on a virtual X screen (Xvfb), lets it
# settle, and prints the CPU time it uses over an idle stretch and while the Beauty page slides
# in after a click on its toolbar button (xdotool), with the frames drawn in that time.
#
#   bench/desktop_cpu.sh [program] [screen WxH] [idle seconds]
#   defaults: build/bin/ombrix 1920x1080 10
#
# Needs Xvfb and xdotool (Debian: xvfb, xdotool). A measuring tool, not part of the test suite.
set -euo pipefail

PROGRAM=${1:-build/bin/ombrix}
SCREEN_SIZE=${2:-1920x1080}
IDLE=${3:-10}
ANIMATION=1  # seconds measured from the click: the slide (a quarter second) and what follows it

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "desktop_cpu: $tool is missing (apt-get install xvfb xdotool)" >&2; exit 1; }
done
[ -x "$PROGRAM" ] || { echo "desktop_cpu: no program at $PROGRAM" >&2; exit 1; }

WORK=$(mktemp -d)
XPID="" APID=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null && wait "$APID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display number nobody uses.
DISPLAY_NUMBER=91
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ]; do
  DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 "${SCREEN_SIZE}x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XPID=$!
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The program keeps its settings and photos in a scratch home; the frame log names each frame drawn.
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
export OMBRIX_FRAME_LOG="$WORK/frames.log"
"$PROGRAM" >"$WORK/program.log" 2>&1 &
APID=$!

WIN=$(xdotool search --sync --name '^Ombrix$' | head -n1)
sleep 3  # start-up: the sample photo is fitted and shown

ticks() { awk '{ print $14 + $15 }' "/proc/$APID/stat"; }
HZ=$(getconf CLK_TCK)
frames() { [ -f "$OMBRIX_FRAME_LOG" ] && wc -l <"$OMBRIX_FRAME_LOG" || echo 0; }
report() {  # label ticks frames seconds
  awk -v l="$1" -v t="$2" -v f="$3" -v s="$4" -v hz="$HZ" \
    'BEGIN { printf "%-10s %6.3f s CPU over %4.1f s = %5.1f %% of a core, %4d frames (%5.1f per second)\n", l, t / hz, s, 100 * t / hz / s, f, f / s }'
}

eval "$(xdotool getwindowgeometry --shell "$WIN")"
echo "screen $SCREEN_SIZE, window ${WIDTH}x${HEIGHT}"

# Clicks a point of the 320 x 480 screen, mapped as the window maps touches: the screen scaled to
# fit the window and centred in it.
click_point() {
  read -r cx cy < <(awk -v w="$WIDTH" -v h="$HEIGHT" -v x="$1" -v y="$2" 'BEGIN {
    s = w / 320 < h / 480 ? w / 320 : h / 480
    printf "%d %d\n", int((w - 320 * s) / 2) + x * s, int((h - 480 * s) / 2) + y * s }')
  xdotool mousemove "$((X + cx))" "$((Y + cy))" click 1
}

# A photo to work on: Photos, then Sample Portrait; its face is found and fitted meanwhile.
click_point 33 452
sleep 1
click_point 160 392
sleep 5

t0=$(ticks) f0=$(frames)
sleep "$IDLE"
t1=$(ticks) f1=$(frames)
report idle $((t1 - t0)) $((f1 - f0)) "$IDLE"

# The Beauty button opens its page, which slides in.
t0=$(ticks) f0=$(frames)
click_point 160 452
sleep "$ANIMATION"
t1=$(ticks) f1=$(frames)
report animation $((t1 - t0)) $((f1 - f0)) "$ANIMATION"

if [ -n "${SHOT:-}" ] && command -v xwd >/dev/null; then xwd -id "$WIN" -silent >"$SHOT"; fi
