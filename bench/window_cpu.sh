#!/bin/sh
# The window's CPU cost: starts an X server of its own (Xvfb), makes the sample show and plays
# two of its entries in a window at the default --scale 3, and reads the player's CPU time from
# /proc: the whole process (all its threads) and its main thread, which keeps the window (the
# program, and the painting of its pictures, run on another), as a share of one core.
#
#   bench/window_cpu.sh [BUILD_FOLDER] [SECONDS]     (defaults: build, 10)
#
# Goals: 70 changed frames a second with colour cycling, at most 10% for the process and 3%
# for the main thread; a still picture at most 1%.
set -eu

build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
showplay="$build/showplay/showplay"
makeshow="$build/tools/makeshow/makeshow"
for program in "$showplay" "$makeshow"; do
  [ -x "$program" ] || { echo "window_cpu: $program is not built (make programs)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "window_cpu: no Xvfb (make deps installs it)" >&2; exit 2; }

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display and names it on the descriptor given.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "window_cpu: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
  sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$makeshow" "$work/show" >/dev/null
ticks=$(getconf CLK_TCK)

# utime + stime of a /proc stat line, in clock ticks (the command name may hold blanks).
cpu_ticks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }

# measure LABEL SHOWPLAY-ARGUMENTS...: the share of a core over $seconds, after 3 s of start-up.
measure() {
  label=$1
  shift
  (cd "$work/show" && exec "$showplay" --no-hold "$@") 2>"$work/err.txt" &
  pid=$!
  sleep 3
  kill -0 "$pid" 2>/dev/null || { echo "window_cpu: showplay ended early" >&2; cat "$work/err.txt" >&2; exit 1; }
  process0=$(cpu_ticks "/proc/$pid/stat")
  main0=$(cpu_ticks "/proc/$pid/task/$pid/stat")
  sleep "$seconds"
  process1=$(cpu_ticks "/proc/$pid/stat")
  main1=$(cpu_ticks "/proc/$pid/task/$pid/stat")
  kill -INT "$pid"
  wait "$pid" || true
  awk -v l="$label" -v p=$((process1 - process0)) -v m=$((main1 - main0)) -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "%-44s process %5.1f%%   main thread %5.1f%%\n", l, 100 * p / t / s, 100 * m / t / s }'
}

measure "70 changed frames a second, cycling" -l -r 70 plasma.anm
measure "a still picture" -t 600 mandel.pcx
