#!/usr/bin/env bash
# Runs the wizard benchmark: makes a 1 GiB FAT32 card image with camera photos scattered over its data
# area (sparse, so it takes little disk), then build/bench/quorvel_wizard_bench measures the grid's
# pictures for 2,000 PNG, GIF and BMP files (time, the window's longest pause, peak memory), times the
# build phase and first drawing for 20,000 found files and the window's longest pause during a deep
# scan. The work directory needs about 500 MB for the card images the program makes itself.
#   bench/wizard_bench.sh [WORK_DIR]      (default: a new temporary directory, removed at the end)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=$root/build/bench/quorvel_wizard_bench
[ -x "$bench" ] || ninja -C "$root/build" -j2 quorvel_wizard_bench
if [ -n "${1:-}" ]; then work=$1; mkdir -p "$work"; else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
img=$work/deep_1g.img
rm -f "$img"
truncate -s 1G "$img"
mkfs.fat -F 32 -n DEEP "$img" >/dev/null
# A photo every 8 MiB from 64 MiB on: 120 pictures for the scan to find, the rest empty clusters.
for i in $(seq 0 119); do
    dd if="$root/tests/fixtures/pictures/info_camera_ii.jpg" of="$img" bs=1M seek=$((64 + i * 8)) conv=notrunc status=none
done
QT_QPA_PLATFORM=offscreen "$bench" "$root/tests/fixtures" "$work" "$img"
