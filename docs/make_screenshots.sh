#!/usr/bin/env bash
# Takes the README's screenshots of Kestavo: starts it under a virtual X server on one end of a
# socat pty pair, clicks through its pages with xdotool, and writes a frame into the other end.
# Needs: xvfb-run, xdotool, socat, ImageMagick's import; a built tree (BUILD, default ../build).
#   docs/make_screenshots.sh            (writes docs/kestavo-*.png)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${BUILD:-$here/../build}"
if [ -z "${DISPLAY:-}" ] || [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside
fi

work="$(mktemp -d)"
socat -d -d "pty,raw,echo=0,link=$work/A" "pty,raw,echo=0,link=$work/B" 2>"$work/socat.log" &
socat_pid=$!
kestavo_pid=
cleanup() {
  [ -n "$kestavo_pid" ] && kill "$kestavo_pid" 2>/dev/null || true
  kill "$socat_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e "$work/B" ] && [ -e "$work/A" ] && break; sleep 0.1; done
exec 3<>"$work/A"   # the scale's end stays open, so socat never sees it hang up

# A user with a comma as decimal separator, as the scale's users mostly are.
LC_ALL=pt_BR.UTF-8 "$build/reader/Kestavo" --port "$work/B" &
kestavo_pid=$!
win=
for _ in $(seq 100); do
  win="$(xdotool search --onlyvisible --name Kestavo 2>/dev/null | head -n 1 || true)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "Kestavo did not show its window" >&2; exit 1; }
sleep 1

click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }
shot() { /usr/bin/import -window "$win" "$here/$1"; }

# Tab headers and the "Conectar" button, in window coordinates.
click 150 22;  shot kestavo-configuracao.png
click 250 22;  shot kestavo-como-comprar.png
click 60 22
click 100 480  # Conectar
"$build/cli/p03" encode --net --checksum --weight 012,34 >&3
sleep 1
shot kestavo-comunicacao.png
echo "screenshots written to $here"
