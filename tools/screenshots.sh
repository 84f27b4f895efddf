#!/usr/bin/env bash
# Renders the documentation screenshots into docs/screenshots/ under a virtual X display.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target test_ui
export TELLUR_SCREENSHOT_DIR=$PWD/docs/screenshots
export QT_QPA_PLATFORM=xcb
# The transmission shots play through the private sound server's loopback.
for pa in tests/tools/pulse-loopback.sh ../shared/tools/pulse-loopback.sh; do
  if [ -f "$pa" ]; then
    export PA_LOOP_DIR=${PA_LOOP_DIR:-/tmp/tellur-pa-shots-$$}
    # shellcheck disable=SC1090
    . "$pa" start && trap 'sh "'"$pa"'" stop >/dev/null 2>&1; rm -rf "$PA_LOOP_DIR"' EXIT
    break
  fi
done
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$BUILD/test_ui" --gtest_filter=Screenshots.*
ls -l docs/screenshots
