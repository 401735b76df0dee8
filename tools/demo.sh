#!/bin/sh
# demo.sh BUILD [FOLDER]: makes the sample show in FOLDER (default BUILD/sample) with the sample
# maker of the build in BUILD, then plays it there in a window. Where no window can open (no
# DISPLAY, or one that no X server answers, as over SSH), one pass of the show is recorded as
# show.gif and its song as song.wav instead.
set -u
build=$(cd "$1" && pwd) || exit 2
folder=${2:-$build/sample}
"$build/tools/makeshow/makeshow" "$folder" >/dev/null || exit 1
cd "$folder" || exit 1

record() {
  echo "Recording one pass of the show as $folder/show.gif"
  "$build/showplay/showplay" --headless --duration 31 --gif show.gif @show.txt || exit
  echo "and the song as $folder/song.wav"
  "$build/fmtune/fmtune" --headless --wav song.wav ode.mus kit.bnk
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display."
  record
  exit
fi
# The window's own messages are kept until it is known whether it opened at all.
messages=$(mktemp)
trap 'rm -f "$messages"' EXIT
"$build/showplay/showplay" @show.txt 2>"$messages"
status=$?
if [ "$status" -eq 2 ] && grep -q "cannot open a window" "$messages"; then
  echo "No window: $(grep "cannot open a window" "$messages")"
  record
  exit
fi
cat "$messages" >&2
exit "$status"
