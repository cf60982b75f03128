#!/usr/bin/env bash
# Screenshots of the shell's windows under a virtual X server, one PNG per subject of
# orv-screenshot-subject (tools/screenshot_subject.cpp): the subjects named as arguments, or all.
# The pictures go to $ORV_SCREENSHOTS (default build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${ORV_SCREENSHOTS:-build/screenshots}
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target orv-screenshot-subject
helper=build/release/tools/orv-screenshot-subject
mkdir -p "$out"

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $work/display ]] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
mkdir -m 0700 "$work/runtime"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"

subjects=("$@")
((${#subjects[@]})) || mapfile -t subjects < <("$helper" --list)
for subject in "${subjects[@]}"; do
  coproc SHOT { "$helper" "$subject"; }
  pid=$SHOT_PID
  if ! read -r -t 30 window <&"${SHOT[0]}" || [[ $window == 0 ]]; then
    echo "screenshots: $subject did not show" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  import -window "$window" "$out/$subject.png"
  exec {SHOT[1]}>&-
  wait "$pid"
  echo "$out/$subject.png"
done
