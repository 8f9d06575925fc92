#!/usr/bin/env bash
# Optional: the example coil's picture rendered to PNG by headless Chromium (Debian's chromium package),
# then checked pixel by pixel: the terminal, the floor and empty space show in their colours. Skipped
# (status 77) where chromium or python3 is not installed.
set -euo pipefail
coilfreq=$1
plot=$2
example=$3
here=$(dirname "$0")
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ] || ! command -v python3 >/dev/null; then
    echo "chromium or python3 is not installed: skipped"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-plot-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/example_run.sh"
"$plot" "$work/results.txt" "$work/field.svg"

# The window is the picture's size, rounded up to whole pixels.
read -r width height < <(sed -n 's/^<svg [^>]*width="\([0-9.]*\)" height="\([0-9.]*\)".*/\1 \2/p' "$work/field.svg" |
    awk '{ printf "%d %d\n", int($1 + 0.999), int($2 + 0.999) }')
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root
timeout 120 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$work/profile" \
    --hide-scrollbars --force-device-scale-factor=1 --window-size="$width,$height" \
    --screenshot="$work/field.png" "file://$work/field.svg" >"$work/chromium.log" 2>&1 ||
    { cat "$work/chromium.log"; exit 1; }
python3 "$here/check_png.py" "$work/field.svg" "$work/field.png" "$width" "$height"
