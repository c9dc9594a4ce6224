#!/usr/bin/env bash
# The crash reporter on Windows, under Wine, with the faults the Linux tests induce, through
# crash_demo.exe (its box writes what it shows to CRASH_DEMO_BOX_LOG and presses a button):
#   crash_under_wine.sh CASE CRASH_DEMO.exe
# CASE: handler  an exception escapes a click handler: the box in the program itself, the report
#                with the throw site and every thread, a screenshot; the program goes on
#       freeze   the GUI thread blocks: the watchdog's box in a helper process, with the frozen
#                thread's stack as it was
#       thread   an exception escapes a worker thread: the helper's box, the program cannot go on
#       restart  "Reiniciar Aplicativo" starts the program again with the same arguments
#       pondrel  Pondrel's window, driven by the probe built into it (tests/installed_pondrel_probe.cpp)
#                to a conversion error: its report names the click handler and every frame
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine_common.sh
. "$here/wine_common.sh"
case_name="$1" demo="$2"
P03_WINE_WORK="$(mktemp -d "${TMPDIR:-/tmp}/p03-crash.XXXXXX")"
work="$P03_WINE_WORK"
trap wine_cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

wine_display || fail "no display"
wine_prefix || fail "no Wine prefix"
IFS=: read -r -a dll_dirs <<<"${P03_WINE_DLL_PATH:-}"
export WINEPATH="$(wine_dll_path "${dll_dirs[@]}")"
export QT_PLUGIN_PATH="Z:${P03_WINE_QT_PLUGINS//\//\\}"
export QT_QPA_PLATFORM=windows
log="$work/box.json"
export CRASH_DEMO_BOX_LOG="Z:${log//\//\\}"

# A field of the box's log.
field() {
  /usr/bin/python3 -c 'import json, sys; v = json.load(open(sys.argv[1]))[sys.argv[2]]; print(v if isinstance(v, str) else json.dumps(v))' "$log" "$1"
}

# Every frame of every thread names its function: none is "??" or a bare address.
all_named() {
  local frames
  # Never a pipe into grep -q here: with pipefail, a reader that stops early fails the writer.
  frames="$(grep -E '^ +#[ 0-9]+ 0x[0-9a-f]+ ' <<<"$(field report)")"
  [ "$(echo "$frames" | wc -l)" -ge 5 ] || fail "too few frames: $(field report)"
  if grep -E '^ +#[ 0-9]+ 0x[0-9a-f]+ (\?\?|$)' <<<"$frames"; then
    fail "frames without a name (above)"
  fi
}

case "$case_name" in
  handler)
    CRASH_DEMO_BOX_PRESS=BtnContinuar timeout 60 wine "$demo" --throw-after 300 --quit-after 4000 >"$work/out" 2>&1 ||
      fail "crash_demo ended with $?: $(cat "$work/out")"
    [ -s "$log" ] || fail "no box: $(cat "$work/out")"
    grep -q "Mensagem: '12a' is not a valid integer value" <<<"$(field report)" || fail "$(field report)"
    grep -q "(onde a exceção foi lançada):" <<<"$(field report)" || fail "not the throw site: $(field report)"
    first="$(grep -A1 "(onde a exceção foi lançada):" <<<"$(field report)")"
    grep -q "convertWeightText em .*crash_demo.cpp:[0-9]" <<<"$first" ||
      fail "the throw site is not the first frame: $(field report)"
    grep -q 'Pilha da thread [0-9]* "p03-watchdog"' <<<"$(field report)" || fail "no other thread: $(field report)"
    all_named
    [ "$(field screenshot)" = true ] || fail "no screenshot"
    [ "$(field canContinue)" = true ] || fail "cannot go on"
    # Saved only when the user asks: nothing beside the program, no folder of ours left in the
    # temporary folder (the picture is kept in memory until a mail needs it).
    [ ! -e "$(dirname "$demo")/relatorio_de_erro.txt" ] || fail "a report was saved unasked"
    grep -q 'p03-crash-' <<<"$(field tempEntries)" && fail "a folder was left: $(field tempEntries)"
    ;;
  freeze)
    # "Fechar Aplicativo" in the helper's box ends the frozen program (Wine takes more than the
    # limit to close a window, which would be a second freeze at the end).
    CRASH_DEMO_BOX_PRESS=BtnFechar timeout 60 wine "$demo" --freeze-limit 1000 --freeze-after 300 --freeze-for 8000 \
      >"$work/out" 2>&1
    for _ in $(seq 100); do [ -s "$log" ] && break; sleep 0.1; done
    [ -s "$log" ] || fail "no box: $(cat "$work/out")"
    grep -q "Exceção: (travamento)" <<<"$(field report)" || fail "$(field report)"
    grep -q "blockGuiThread em .*crash_demo.cpp:[0-9]" <<<"$(field report)" || fail "not the frozen thread's stack: $(field report)"
    [ "$(field pid)" != "" ] || fail "no helper"
    all_named
    ;;
  thread)
    CRASH_DEMO_BOX_PRESS=BtnFechar timeout 60 wine "$demo" --throw-in-thread >"$work/out" 2>&1
    for _ in $(seq 100); do [ -s "$log" ] && break; sleep 0.1; done
    [ -s "$log" ] || fail "no box: $(cat "$work/out")"
    grep -q "convertWeightText em .*crash_demo.cpp:[0-9]" <<<"$(field report)" || fail "$(field report)"
    [ "$(field canContinue)" = false ] || fail "a failed worker thread let the program go on: $(cat "$log")"
    all_named
    ;;
  restart)
    # Each start fails again and is restarted again: two restarts in a row, each a new process
    # with the first one's arguments, is the proof; the server then ends them all.
    CRASH_DEMO_BOX_PRESS=BtnReiniciar wine "$demo" --throw-after 300 --quit-after 30000 "com espaço" >"$work/out" 2>&1 &
    pids=()
    for _ in $(seq 300); do
      if [ -s "$log" ]; then
        pid="$(field pid)"
        [[ " ${pids[*]} " == *" $pid "* ]] || pids+=("$pid")
        [ "${#pids[@]}" -ge 3 ] && break
      fi
      sleep 0.1
    done
    [ "${#pids[@]}" -ge 3 ] || fail "restarted ${#pids[@]} times: $(cat "$work/out")"
    grep -q '"--throw-after", "300", "--quit-after", "30000", "com espa' <<<"$(field arguments)" ||
      fail "other arguments: $(field arguments)"
    ;;
  pondrel)
    report="$work/report.txt"
    P03_PROBE_REPORT="Z:${report//\//\\}" timeout 60 wine "$demo" >"$work/out" 2>&1
    [ -s "$report" ] || fail "no report: $(cat "$work/out")"
    grep -q "Mensagem: '' is not a valid integer value" "$report" || fail "another failure: $(head -30 "$report")"
    grep -q "TFormPondrel::BitBtn4Click.* em .*simulator/pondrel_form.cpp:[0-9]" "$report" ||
      fail "the report does not name the click handler with its line: $(sed -n '/Pilha/,$p' "$report")"
    printf '{"report": %s}' "$(/usr/bin/python3 -c 'import json,sys; print(json.dumps(open(sys.argv[1]).read()))' "$report")" >"$log"
    all_named
    ;;
  *)
    echo "usage: crash_under_wine.sh handler|freeze|thread|restart|pondrel PROGRAM.exe" >&2
    exit 2
    ;;
esac
echo "$case_name: passed"
