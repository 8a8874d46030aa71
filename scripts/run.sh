#!/bin/bash
# The main job: prints one example report through the print job.
#
#   scripts/run.sh EXAMPLE [OUT.pdf] [--printer NAME]
#
# EXAMPLE is sales, invoice, chart or labels. Builds what is needed (build/,
# or $QVR_BUILD_DIR), then prints the example with its data and command file
# into OUT.pdf (default out/EXAMPLE.pdf, replaced when it exists), or with
# --printer to that CUPS queue. Prints the page count and where the pages went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVR_BUILD_DIR:-$root/build}
usage() { echo "usage: scripts/run.sh sales|invoice|chart|labels [OUT.pdf] [--printer NAME]" >&2; exit 2; }

example=""; out=""; printer=""
while [ $# -gt 0 ]; do
    case "$1" in
        --printer) [ $# -ge 2 ] || usage; printer=$2; shift 2 ;;
        -h|--help) usage ;;
        *) if [ -z "$example" ]; then example=$1; elif [ -z "$out" ]; then out=$1; else usage; fi; shift ;;
    esac
done
case "$example" in sales|invoice|chart|labels) ;; *) usage ;; esac

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j4 --target qvrprobe examples >/dev/null

dir="$build/examples/$example"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
args=("$example.qvd" --cmd "$example.cmd")
if [ -n "$printer" ]; then
    args+=(--printer "$printer")
    where="printer $printer"
else
    [ -n "$out" ] || out="$root/out/$example.pdf"
    mkdir -p "$(dirname "$out")"
    out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
    rm -f "$out"
    args+=(--out "$out")
    where=$out
fi
result=$(cd "$dir" && "$build/tools/qvrprobe" print "${args[@]}") || {
    echo "$result" >&2
    echo "run.sh: printing failed (the print job needs a CUPS printer; see README)" >&2
    exit 1
}
pages=$(echo "$result" | sed -n 's/^pages: //p')
echo "$example: $pages pages -> $where"
