#!/usr/bin/env bash
# The installer under Wine, as a user's script would run it: installed silently (/S) for every user,
# its Start-menu entries and uninstall entry there, the installed programs answering; then
# uninstalled silently, leaving nothing behind.
#   installed_windows.sh SETUP.exe
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine_common.sh
. "$here/wine_common.sh"
setup="$1"
P03_WINE_WORK="$(mktemp -d "${TMPDIR:-/tmp}/p03-install.XXXXXX")"
work="$P03_WINE_WORK"
trap wine_cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

wine_display || fail "no display"
wine_prefix || fail "no Wine prefix"
drive_c="$WINEPREFIX/drive_c"
find "$drive_c" -type f | sort >"$work/before.txt"
cp "$WINEPREFIX/system.reg" "$work/system-before.reg"

wine "$setup" /S || fail "the installer ended with $?"
installed="$drive_c/Program Files/p03tools"
for f in Pondrel.exe Kestavo.exe p03.exe p03-monitor.exe p03-port-commands.dll p03-mqtt.dll p03-alibi.dll libmosquitto.dll \
  p03-http.dll Qt6HttpServer.dll Qt6WebSockets.dll \
  Qt6Core.dll Qt6Network.dll Qt6SerialPort.dll platforms/qwindows.dll translations/qtbase_pt_BR.qm qt.conf \
  Desinstalar.exe; do
  f="${f/platforms/plugins/platforms}"
  [ -f "$installed/$f" ] || fail "not installed: $f"
done
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/P03 tools"
for f in Pondrel.lnk Kestavo.lnk p03-monitor.lnk Desinstalar.lnk; do
  [ -f "$menu/$f" ] || fail "no Start-menu entry $f (in $(ls "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" 2>&1))"
done
entry="$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\p03tools' /v DisplayVersion 2>/dev/null)"
grep -q DisplayVersion <<<"$entry" || fail "no uninstall entry"

# The installed p03 answers.
wine "$installed/p03.exe" encode --net --checksum --weight 012,34 --hex >"$work/encode.txt" 2>&1
grep -q "^02 2c 31 60 30 30 31 32 33 34 30 30 30 30 30 30 0d a0" "$work/encode.txt" ||
  fail "installed p03.exe encode: $(cat "$work/encode.txt")"

# The installed p03.exe finds its modules beside it: the port commands', and the MQTT one, which
# listen --mqtt loads before it opens its source (port 9 refuses; a module it cannot load would
# have been said instead).
wine "$installed/p03.exe" listen --help >"$work/listen.txt" 2>&1
grep -q "^Usage: p03 listen \[options\]" "$work/listen.txt" || fail "installed p03.exe listen --help: $(cat "$work/listen.txt")"
wine "$installed/p03.exe" listen --port tcp://127.0.0.1:9 --mqtt mqtt://127.0.0.1:9/plant >"$work/mqtt.txt" 2>&1
mqtt="$(cat "$work/mqtt.txt")"
[[ "$mqtt" == *"tcp://127.0.0.1:9: connection refused"* && "$mqtt" != *module* ]] ||
  fail "installed p03.exe listen --mqtt: $mqtt"

# The installed windows start, and end when asked (Pondrel.exe's crash report: crash_under_wine.sh).
for program in Pondrel Kestavo p03-monitor; do
  wine "$installed/$program.exe" --version >"$work/version.txt" 2>&1 || fail "$program.exe --version ended with $?"
done

wine "$installed/Desinstalar.exe" /S || fail "the uninstaller ended with $?"
# The uninstaller copies itself to the temporary folder and runs from there: wait for its work.
for _ in $(seq 300); do
  [ ! -e "$installed" ] && [ ! -e "$menu" ] && ! pgrep -f 'Au_\.exe' >/dev/null && break
  sleep 0.1
done
wine_prefix_files="$(find "$drive_c" -type f | sort)"
[ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
[ ! -e "$menu" ] || fail "left in the Start menu: $(ls "$menu")"
new_files="$(comm -13 "$work/before.txt" <(echo "$wine_prefix_files") | grep -v -E '/(temp|Temp)/|/windows/' || true)"
[ -z "$new_files" ] || fail "files left behind: $new_files"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\p03tools' >/dev/null 2>&1 &&
  fail "the uninstall entry is still there"
echo "installed, run, uninstalled: passed"
