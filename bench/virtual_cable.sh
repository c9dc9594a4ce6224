# A virtual null-modem cable for the scripts: socat joining two pseudo-terminals, reachable as
# $1/A and $1/B. Source this file, then:
#   cable_start DIR     starts socat and waits until it is ready (exits with socat's log otherwise)
#   cable_stop          stops it; it removes its links
#   cable_wait_reading PID LINK
#                       waits until process PID holds the pty behind LINK open and waits for bytes
#                       (exits with a message otherwise)
# cable_pid holds socat's process id while it runs.
cable_pid=""

cable_start() {
  local dir="$1"
  command -v socat >/dev/null || { echo "socat is needed" >&2; exit 2; }
  rm -f "$dir/A" "$dir/B"
  socat -d -d "pty,raw,echo=0,link=$dir/A" "pty,raw,echo=0,link=$dir/B" 2>"$dir/socat.log" &
  cable_pid=$!
  # Ready once it says so and both links exist.
  local _
  for _ in $(seq 100); do
    grep -q "starting data transfer loop" "$dir/socat.log" 2>/dev/null && [ -e "$dir/A" ] && [ -e "$dir/B" ] \
      && return 0
    kill -0 "$cable_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "socat did not bring up the virtual cable:" >&2
  cat "$dir/socat.log" >&2
  exit 1
}

cable_stop() {
  if [ -n "$cable_pid" ]; then
    kill "$cable_pid" 2>/dev/null || true
    wait "$cable_pid" 2>/dev/null || true
    cable_pid=""
  fi
}

# True once process $1 holds the pty behind link $2 open.
cable_holds() {
  local target fd
  target="$(readlink -f "$2")"
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$target" ] && return 0
  done
  return 1
}

# p03 opens a port, then throws away what waited there, and only then sleeps in its event loop: a
# frame written before that may be thrown away. Holding the port alone has to do after 3 s, for a
# kernel that does not say where a process sleeps.
cable_wait_reading() {
  local i
  for i in $(seq 200); do
    if cable_holds "$1" "$2"; then
      grep -q poll "/proc/$1/wchan" 2>/dev/null && return 0
      [ "$i" -gt 60 ] && return 0
    fi
    sleep 0.05
  done
  echo "process $1 did not open $2" >&2
  exit 1
}
