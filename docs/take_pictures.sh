#!/usr/bin/env bash
# Takes the pictures of both windows (README, field guide) (docs/window_pictures.cpp) under a virtual X server,
# with the fonts the project installs:
#   docs/take_pictures.sh [BUILD]      (default BUILD: ../build; writes docs/*.png)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
out="$(cmake --build "$build" --target window_pictures 2>&1)" || { echo "$out" >&2; exit 1; }
# A user with a comma as decimal separator, as the scale's users mostly are.
LC_ALL=pt_BR.UTF-8 FONTCONFIG_FILE="$build/tests/fonts-project.conf" \
  xvfb-run -a -s "-screen 0 1600x900x24" "$build/docs/window_pictures" "$here"
