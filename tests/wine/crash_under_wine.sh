#!/usr/bin/env bash
# The crash reporter on Windows, under Wine, with the faults the Linux tests induce, through
# crash_demo.exe (its box writes what it shows to CRASH_DEMO_BOX_LOG and presses a button):
#   crash_under_wine.sh CASE CRASH_DEMO.exe
#   crash_under_wine.sh pondrel PONDREL_PROBED.exe
#   crash_under_wine.sh shipped FOLDER/Pondrel.exe BUILT/Pondrel.exe
# CASE: handler  an exception escapes a click handler: the box in the program itself, the report
#                with the throw site and every thread, a screenshot; the program goes on
#       freeze   the GUI thread blocks: the watchdog's box in a helper process, with the frozen
#                thread's stack as it was
#       thread   an exception escapes a worker thread: the helper's box, the program cannot go on
#       restart  "Reiniciar Aplicativo" starts the program again with the same arguments
#       pondrel  Pondrel's window, driven by the probe built into it (tests/installed_pondrel_probe.cpp)
#                to a conversion error: its report names the click handler and every frame
#       shipped  the Pondrel.exe of the folder the zip and the installer are made of, alone with what
#                lies beside it, driven from outside by xdotool's clicks and keys to the same error;
#                the report read from the clipboard (xclip) and saved through the box's save
#                dialog, and "Fechar Aplicativo" (Escape) ends the program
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

# Every frame of every thread of REPORT names its function: none is "??" or a bare address.
all_named() {
  local report="$1" frames
  # Never a pipe into grep -q here: with pipefail, a reader that stops early fails the writer.
  frames="$(grep -E '^ +#[ 0-9]+ 0x[0-9a-f]+ ' <<<"$report")"
  [ "$(echo "$frames" | wc -l)" -ge 5 ] || fail "too few frames: $report"
  if grep -E '^ +#[ 0-9]+ 0x[0-9a-f]+ (\?\?|$)' <<<"$frames"; then
    fail "frames without a name (above)"
  fi
}

# The windows Wine shows on the test's display, for a failure's message.
shown_windows() {
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | grep . | paste -sd '|'
}

# The id of the first shown window whose title matches REGEX, once there is one (at most 60 s).
window_titled() {
  local ids
  # Not piped into head: with pipefail, xdotool cut short would fail the search.
  ids="$(timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null)" || return 1
  echo "${ids%%$'\n'*}"
}

# What the program said, without Wine's notes on the Z: drive's volume label.
program_output() {
  grep -v 'FS volume label and serial are not available' "$work/out"
}

# Clicks at x,y of a window, in the window's own coordinates.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Pondrel.exe as a user has it (the build's own DLL folders and plugins out of reach), driven from
# outside by clicks and keys: on "Configuração" tick "Ativa" and "ChekSum", blank the tare, and
# "Enviar" on "Comunicação". Where the form puts its controls under Wine's fonts, in the window's
# own pixels (read off a screenshot of the window on this display):
#   tab "Comunicação" 60,21   tab "Configuração" 166,21   "Enviar" 338,76
#   "Ativa" 460,216   the tare's first character 455,241   "ChekSum" 460,359
# and in the crash box, "Salvar Relatório de Erros" at 181,107. A click that misses leads to no
# crash box, or to another one: the failure names the windows that were shown.
shipped_pondrel() {
  local exe="$1" built="$2"
  { command -v xdotool && command -v xclip; } >/dev/null || fail "xdotool and xclip are needed (./run installs them)"
  [ -f "$exe" ] || fail "no $exe: lay out the folder first (./run windows)"
  # The folder is laid out by its own target: never test a Pondrel.exe older than the build's.
  [ -z "$built" ] || cmp -s "$exe" "$built" ||
    fail "$exe is not the Pondrel.exe just built ($built): lay out the folder again (./run windows)"
  unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM CRASH_DEMO_BOX_LOG

  (cd "$(dirname "$exe")" && exec timeout 180 wine "./$(basename "$exe")") >"$work/out" 2>&1 &
  local program=$!
  local main box dialog
  main="$(window_titled '^Pondrel [0-9.]+ - ')" || fail "Pondrel's window never showed (shown: $(shown_windows)): $(program_output)"
  click_at "$main" 166 21
  click_at "$main" 460 216
  click_at "$main" 455 241
  xdotool type --delay 30 '      '
  click_at "$main" 460 359
  click_at "$main" 60 21
  click_at "$main" 338 76
  box="$(window_titled '^Pondrel\.exe - Relatório de Erros$')" ||
    fail "no crash box after \"Enviar\" (shown: $(shown_windows)): $(program_output)"

  # Copied to the clipboard when the box opens; Wine hands it to X once the program has set it.
  local copied="" _
  for _ in $(seq 100); do
    copied="$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" && grep -q '^Mensagem: ' <<<"$copied" && break
    sleep 0.1
  done
  grep -q "Mensagem: '' is not a valid integer value" <<<"$copied" || fail "another report on the clipboard: $copied"
  all_named "$copied"
  grep -q "TFormPondrel::BitBtn4Click.* em .*simulator/pondrel_form.cpp:[0-9]" <<<"$copied" ||
    fail "the report does not name the click handler with its line: $(sed -n '/Pilha/,$p' <<<"$copied")"
  [ ! -e "$(dirname "$exe")/relatorio_de_erro.txt" ] || fail "a report was saved beside the program unasked"

  # "Salvar Relatório de Erros": the dialog's file name typed as a user types a Windows path.
  local saved="$work/salvo.txt"
  click_at "$box" 181 107
  dialog="$(window_titled '^Salvar Relatório de Erros$')" || fail "no save dialog (shown: $(shown_windows))"
  xdotool mousemove --window "$dialog" 5 5 key ctrl+a
  xdotool type --delay 10 "Z:${saved//\//\\}"
  xdotool key Return
  # The report and an empty line, appended: the same text as copied once written whole.
  for _ in $(seq 100); do
    [ -f "$saved" ] && [ "$(cat "$saved")" = "$copied" ] && break
    sleep 0.1
  done
  [ -s "$saved" ] || fail "nothing saved in $saved (shown: $(shown_windows))"
  [ "$(cat "$saved")" = "$copied" ] || fail "the saved report is not the one copied: $(diff <(echo "$copied") "$saved")"

  # Escape is "Fechar Aplicativo", which ends the program with status 1. The keys go to the window
  # under the pointer (this display has no window manager to give one the focus).
  xdotool mousemove --window "$box" 5 5 key Escape
  for _ in $(seq 300); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$program" 2>/dev/null && fail "Escape on the box did not end the program (shown: $(shown_windows))"
  local status=0
  wait "$program" || status=$?
  [ "$status" -eq 1 ] || fail "the box ended the program with status $status: $(program_output)"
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
    all_named "$(field report)"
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
    for _ in $(seq 600); do [ -s "$log" ] && break; sleep 0.1; done
    [ -s "$log" ] || fail "no box: $(cat "$work/out")"
    grep -q "Exceção: (travamento)" <<<"$(field report)" || fail "$(field report)"
    grep -q "blockGuiThread em .*crash_demo.cpp:[0-9]" <<<"$(field report)" || fail "not the frozen thread's stack: $(field report)"
    [ "$(field pid)" != "" ] || fail "no helper"
    all_named "$(field report)"
    ;;
  thread)
    CRASH_DEMO_BOX_PRESS=BtnFechar timeout 60 wine "$demo" --throw-in-thread >"$work/out" 2>&1
    for _ in $(seq 600); do [ -s "$log" ] && break; sleep 0.1; done
    [ -s "$log" ] || fail "no box: $(cat "$work/out")"
    grep -q "convertWeightText em .*crash_demo.cpp:[0-9]" <<<"$(field report)" || fail "$(field report)"
    [ "$(field canContinue)" = false ] || fail "a failed worker thread let the program go on: $(cat "$log")"
    all_named "$(field report)"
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
    all_named "$(cat "$report")"
    ;;
  shipped)
    shipped_pondrel "$demo" "${3:-}"
    ;;
  *)
    echo "usage: crash_under_wine.sh handler|freeze|thread|restart|pondrel|shipped PROGRAM.exe [BUILT.exe]" >&2
    exit 2
    ;;
esac
echo "$case_name: passed"
