#!/bin/bash
# Remakes the committed pictures of the examples' first pages
# (examples/pictures/NAME.png, 50 dpi) from the built report files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVR_BUILD_DIR:-$root/build}
cmake --build "$build" -j4 --target qvrprobe examples >/dev/null
mkdir -p "$root/examples/pictures"
for example in sales invoice chart labels; do
    (cd "$build/examples/$example" &&
     QT_QPA_PLATFORM=offscreen "$build/tools/qvrprobe" render "$example.qvd" 0 \
         "$root/examples/pictures/$example.png" --dpi 50 --cmd "$example.cmd" 2>/dev/null)
    echo "examples/pictures/$example.png"
done
