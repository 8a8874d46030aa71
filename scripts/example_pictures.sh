#!/bin/bash
# Remakes the committed pictures of the examples' first pages
# (examples/pictures/NAME.png, 50 dpi): each example is printed to a PDF
# file by the main job (scripts/run.sh) and its first page drawn by
# pdftoppm, as the examples test draws it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$root/examples/pictures"
for example in sales invoice chart labels; do
    bash "$root/scripts/run.sh" "$example" "$tmp/$example.pdf" >/dev/null
    pdftoppm -r 50 -png -singlefile -f 1 -l 1 "$tmp/$example.pdf" "$root/examples/pictures/$example"
    echo "examples/pictures/$example.png"
done
