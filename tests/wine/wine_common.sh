# What the Windows tests share: a Wine prefix of the test's own, with its COM ports mapped before
# anything starts in it, a socat pair as the cable, and the paths of the programs and DLLs.
# Sourced by wine_run.sh and by the end-to-end scripts; the caller sets P03_WINE_WORK to a fresh
# folder and P03_WINE_TEMPLATE to the build's template prefix.
#
# Wine's mount manager gives every serial device it finds a COM number at each start (the next
# free one: COM3 once COM1 and COM2 are the cable's), and on these machines /dev/ttyS0 is the
# console. So a test's prefix is started once with COM1 and COM2 already the cable's, every COM
# link to a /dev/ttyS device is removed, and the test runs while that same Wine server stays up.

wine_dll_path() {
  local dirs=("$@") out="" d
  for d in "${dirs[@]}"; do out+="Z:${d//\//\\};"; done
  echo "${out%;}"
}

# The template: a fresh prefix with the ports parked and no debugger started on a crash (a
# program that fails just ends, with its status). Made once per build, under a lock.
wine_template() {
  local template="$P03_WINE_TEMPLATE"
  (
    flock 9
    [ -f "$template/.ready" ] && exit 0
    rm -rf "$template"
    WINEPREFIX="$template" WINEDEBUG=-all wineboot -i >/dev/null 2>&1
    WINEPREFIX="$template" WINEDEBUG=-all wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d /p03-no-port-1 /f >/dev/null 2>&1
    WINEPREFIX="$template" WINEDEBUG=-all wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /d /p03-no-port-2 /f >/dev/null 2>&1
    WINEPREFIX="$template" WINEDEBUG=-all wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f >/dev/null 2>&1
    WINEPREFIX="$template" WINEDEBUG=-all wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
    WINEPREFIX="$template" wineserver -k 2>/dev/null
    WINEPREFIX="$template" wineserver -w 2>/dev/null
    grep -q '"COM2"="/p03-no-port-2"' "$template/system.reg" || { echo "wine template: ports not mapped" >&2; exit 1; }
    touch "$template/.ready"
  ) 9>"$P03_WINE_TEMPLATE.lock"
}

# A prefix of this test's own, from the template (its files linked, its registry copied), with
# COM1 and COM2 on the given paths.
wine_prefix() {
  local com1="${1:-/p03-no-port-1}" com2="${2:-/p03-no-port-2}"
  wine_template || return 1
  export WINEPREFIX="$P03_WINE_WORK/prefix"
  cp -al "$P03_WINE_TEMPLATE" "$WINEPREFIX"
  rm -f "$WINEPREFIX"/*.reg "$WINEPREFIX"/dosdevices/com*
  cp "$P03_WINE_TEMPLATE"/*.reg "$WINEPREFIX/"
  sed -i -e "s|\"COM1\"=\"/p03-no-port-1\"|\"COM1\"=\"$com1\"|" -e "s|\"COM2\"=\"/p03-no-port-2\"|\"COM2\"=\"$com2\"|" \
    "$WINEPREFIX/system.reg"
  export WINEDEBUG=-all
  # The server stays up until wine_cleanup, so that the links are never made again meanwhile.
  wineserver -p
  wine cmd.exe /c exit >/dev/null 2>&1
  find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -lname '/dev/tty*' -delete
  if [ -n "$(find "$WINEPREFIX/dosdevices" -maxdepth 1 -lname '/dev/ttyS*')" ]; then
    echo "wine prefix: a COM port still leads to a /dev/ttyS device" >&2
    return 1
  fi
}

# A virtual X server for the windows, started before the prefix: Wine's desktop takes the display
# it finds when its server starts, and windows made later never show without one.
wine_xvfb_pid=""
wine_display() {
  command -v Xvfb >/dev/null || { echo "Xvfb (xvfb) is needed" >&2; return 1; }
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$P03_WINE_WORK/display" 2>"$P03_WINE_WORK/xvfb.log" &
  wine_xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$P03_WINE_WORK/display" ] && break
    sleep 0.05
  done
  [ -s "$P03_WINE_WORK/display" ] || { echo "Xvfb did not start: $(cat "$P03_WINE_WORK/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$P03_WINE_WORK/display")"
}

wine_cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null
  [ -n "$wine_xvfb_pid" ] && kill "$wine_xvfb_pid" 2>/dev/null
  cable_stop 2>/dev/null || true
  [ -n "${P03_WINE_WORK:-}" ] && rm -rf "$P03_WINE_WORK"
  return 0
}
