#!/usr/bin/env bash
# Takes the README's pictures of Pondrel under a virtual X server:
#   docs/pondrel-*.png       its three pages (pondrel_screenshots, after one "Enviar" on a pty pair)
#   docs/both-windows.png    Pondrel and Kestavo on the two ends of a socat pair, one frame sent
# Needs: xvfb-run, xdotool, socat, ImageMagick's import; a configured tree (BUILD, default ../build).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${BUILD:-$here/../build}"
if [ -z "${DISPLAY:-}" ] || [ "${1:-}" != "--inside" ]; then
  cmake --build "$build" --target pondrel_screenshots Pondrel Kestavo >/dev/null
  exec xvfb-run -a -s "-screen 0 1440x700x24" "$0" --inside
fi

work="$(mktemp -d)"
socat_pid= pondrel_pid= kestavo_pid=
cleanup() {
  for pid in $pondrel_pid $kestavo_pid $socat_pid; do kill "$pid" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cable() {
  rm -f "$work/A" "$work/B"
  socat -d -d "pty,raw,echo=0,link=$work/A" "pty,raw,echo=0,link=$work/B" 2>/dev/null &
  socat_pid=$!
  for _ in $(seq 100); do [ -e "$work/A" ] && [ -e "$work/B" ] && break; sleep 0.1; done
}
window_of() {
  local win=
  for _ in $(seq 100); do
    win="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "$1 did not show its window" >&2; exit 1; }
  echo "$win"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }

# The three pages; the far end is held open so that the frame has somewhere to go.
cable
exec 3<>"$work/B"
"$build/simulator/pondrel_screenshots" "$here" "$work/A"
exec 3>&-
kill "$socat_pid"; wait "$socat_pid" 2>/dev/null || true

# Both windows side by side, connected; a weight typed and sent from Pondrel.
cable
LC_ALL=pt_BR.UTF-8 "$build/simulator/Pondrel" --port "$work/A" -qwindowgeometry +8+8 &
pondrel_pid=$!
LC_ALL=pt_BR.UTF-8 "$build/reader/Kestavo" --port "$work/B" -qwindowgeometry +690+8 &
kestavo_pid=$!
pondrel="$(window_of Pondrel)"
kestavo="$(window_of Kestavo)"
sleep 1
click "$kestavo" 100 480   # Kestavo: Conectar
click "$pondrel" 92 512    # Pondrel: Conectar
click "$pondrel" 100 85    # the weight field
xdotool key --window "$pondrel" ctrl+a 1 2 3 4 5 Return
sleep 1.5
/usr/bin/import -window root -crop 1427x590+0+0 "$here/both-windows.png"
echo "pictures written to $here"
