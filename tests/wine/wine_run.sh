#!/usr/bin/env bash
# Runs one Windows test program under Wine, in a prefix of its own that is removed afterwards:
# CTest's emulator for the Windows build (CMAKE_CROSSCOMPILING_EMULATOR), so that a test is
# registered as on Linux and run as  wine_run.sh PROGRAM.exe ARGS...
# The environment says what the test needs:
#   P03_WINE_TEMPLATE   the build's template prefix (required)
#   P03_WINE_DLL_PATH   the folders of the DLLs the program links, ':'-separated
#   P03_WINE_CABLE=1    a socat pair, its ends mapped to COM1 and COM2; a line "P03-PULL-CABLE" on
#                       the program's standard output pulls it (socat ends) while the program runs
#   P03_WINE_DISPLAY=1  a virtual X server for the windows (Qt's own Windows platform, on Wine's)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine_common.sh
. "$here/wine_common.sh"
# shellcheck source=../../bench/virtual_cable.sh
. "$here/../../bench/virtual_cable.sh"

P03_WINE_WORK="$(mktemp -d "${TMPDIR:-/tmp}/p03-wine.XXXXXX")"
trap wine_cleanup EXIT
trap 'exit 130' INT TERM

com1="" com2=""
if [ "${P03_WINE_CABLE:-0}" = 1 ]; then
  cable_start "$P03_WINE_WORK"
  com1="$P03_WINE_WORK/A" com2="$P03_WINE_WORK/B"
fi
if [ "${P03_WINE_DISPLAY:-0}" = 1 ]; then
  wine_display || exit 1
fi
wine_prefix "$com1" "$com2" || exit 1
IFS=: read -r -a dll_dirs <<<"${P03_WINE_DLL_PATH:-}"
export WINEPATH="$(wine_dll_path "${dll_dirs[@]}")"
export QT_PLUGIN_PATH="Z:${P03_WINE_QT_PLUGINS//\//\\}"
export QT_QPA_PLATFORM=windows

run() {
  wine "$@"
}

if [ "${P03_WINE_CABLE:-0}" = 1 ]; then
  # The program's output passes through here, so that it can ask for the cable to be pulled.
  run "$@" | while IFS= read -r line; do
    printf '%s\n' "$line"
    if [[ "$line" == *P03-PULL-CABLE* ]]; then
      cable_stop
    fi
  done
  status=${PIPESTATUS[0]}
else
  run "$@"
  status=$?
fi
exit "$status"
