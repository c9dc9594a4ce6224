#!/usr/bin/env bash
# The bash completion of p03 as a shell runs it: commands, options and their values from p03's own
# help, ports for --port, and --opt=VALUE as bash cuts it.
# usage: completion_test.sh COMPLETION_FILE P03_DIR
set -uo pipefail
source "$1"
PATH="$2:$PATH"
failed=0
# expect "WORDS..." "EXPECTED REPLIES": the last word is the one completed.
expect()
{
    local words="$1" want="$2"
    read -r -a COMP_WORDS <<<"$words"
    [[ "$words" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _p03
    local got="${COMPREPLY[*]}"
    if [ "$got" != "$want" ]; then
        echo "p03 completion of '$words': got '$got', expected '$want'"
        failed=1
    fi
}
expect "p03 li" "listen"
expect "p03 " "encode decode send listen replay ports simulate weigh alibi --help --version"
expect "p03 listen --mqtt-a" "--mqtt-auth"
expect "p03 send --line 7" "7E1 7E2 7O1"
expect "p03 listen --dtr " "on off"
expect "p03 simulate --control " "stdin"
expect "p03 listen --dialect s" "standard"
expect "p03 listen --format = j" "json"
expect "p03 send --unit=l" "lb"
expect "p03 encode --che" "--checksum"
expect "p03 alibi " "verify show --help"
expect "p03 alibi verify log.db --alibi" "--alibi-key"
expect "p03 alibi show log.db --format " "csv json"
expect "p03 weigh --al" "--alibi --alibi-key"
expect "p03 listen --al" "--alibi --alibi-key"
expect "p03 weigh --dialect a" "auto"
# A port p03 ports lists is offered; a file name is completed where no port matches.
first_port="$(p03 ports | cut -f1 | head -n 1)"
if [ -n "$first_port" ]; then
    expect "p03 listen --port ${first_port%?}" "$first_port"
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
touch "$dir/capture.p03cap"
expect "p03 listen --port $dir/cap" "$dir/capture.p03cap"
expect "p03 simulate --scenario $dir/c" "$dir/capture.p03cap"
expect "p03 listen --http 8080 --alibi $dir/c" "$dir/capture.p03cap"
exit "$failed"
