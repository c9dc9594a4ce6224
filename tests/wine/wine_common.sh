# What the Windows tests share: a Wine prefix of the test's own, with its COM ports mapped before
# anything starts in it, a socat pair as the cable, and the paths of the programs and DLLs.
# Sourced by wine_run.sh and by the end-to-end scripts; the caller sets P03_WINE_WORK to a fresh
# folder and P03_WINE_TEMPLATE to the build's template prefix.
#
# Wine's mount manager gives every serial device it finds a COM number at each start, and on these
# machines /dev/ttyS0 is the console: the template parks it on COM99, which no test opens, so that
# it can never become COM1 or COM2.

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
    WINEPREFIX="$template" WINEDEBUG=-all wine reg add 'HKLM\Software\Wine\Ports' /v COM99 /d /dev/ttyS0 /f >/dev/null 2>&1
    WINEPREFIX="$template" WINEDEBUG=-all wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f >/dev/null 2>&1
    WINEPREFIX="$template" WINEDEBUG=-all wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
    WINEPREFIX="$template" wineserver -k 2>/dev/null
    WINEPREFIX="$template" wineserver -w 2>/dev/null
    grep -q '"COM99"="/dev/ttyS0"' "$template/system.reg" || { echo "wine template: ports not mapped" >&2; exit 1; }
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
}

wine_cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null
  cable_stop 2>/dev/null || true
  [ -n "${P03_WINE_WORK:-}" ] && rm -rf "$P03_WINE_WORK"
  return 0
}
