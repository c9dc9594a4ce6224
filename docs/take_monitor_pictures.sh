#!/usr/bin/env bash
# Takes the field guide's pictures of the monitor (docs/monitor_pictures.cpp) under a virtual X server,
# with the fonts the project installs:
#   docs/take_monitor_pictures.sh [BUILD]      (default BUILD: ../build; writes docs/monitor-*.png)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
out="$(cmake --build "$build" --target monitor_pictures 2>&1)" || { echo "$out" >&2; exit 1; }
FONTCONFIG_FILE="$build/tests/fonts-project.conf" \
  xvfb-run -a -s "-screen 0 1600x900x24" "$build/docs/monitor_pictures" "$here"
