# A virtual null-modem cable for the scripts: socat joining two pseudo-terminals, reachable as
# $1/A and $1/B. Source this file, then:
#   cable_start DIR     starts socat and waits until it is ready (exits with socat's log otherwise)
#   cable_stop          stops it; it removes its links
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
