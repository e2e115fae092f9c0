#!/usr/bin/env bash
# Renders every page and dialog of the wizard to PNG files, offscreen, so the program can be looked at
# without a display. The drive page lists three small disk images made here (FAT32 with a label,
# exFAT without one, NTFS), opened as "Открыть образ диска..." opens them. The results page is drawn in
# its three views from a real quick search of a fourth image: a FAT32 card whose camera photos (made
# by the tool, each with an EXIF thumbnail) and a few fixture pictures were copied and then deleted.
# The photos are also uploaded to a local FTP server (tests/support/ftp_server.py, slowed down so the
# transfer page can be drawn twice as it fills) when python3-pyftpdlib is there, and recorded onto a
# disc image file through libburn's image-file recorder.
#   scripts/render_pages.sh [OUT_DIR]      (default build/app/pictures; needs a built tree)
#   BUILD_DIR=build-xyz scripts/render_pages.sh [OUT_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
out=${1:-$build/app/pictures}
tool=$build/app/render_pages
if [ ! -x "$tool" ]; then
    ninja -C "$build" -j2 render_pages
fi

work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
head -c 12000000 /dev/zero | tr '\0' 'p' > "$work/photos.bin"

truncate -s 96M "$work/card.img"
mkfs.fat -F 32 -n CANON_EOS "$work/card.img" >/dev/null
mcopy -i "$work/card.img" "$work/photos.bin" ::/

truncate -s 64M "$work/phone.img"
mkfs.exfat "$work/phone.img" >/dev/null

truncate -s 80M "$work/disk.img"
mkntfs -F -f -q -L ARCHIVE "$work/disk.img" >/dev/null 2>&1
ntfscp "$work/disk.img" "$work/photos.bin" photos.bin >/dev/null

QT_QPA_PLATFORM=offscreen "$tool" --make-photos "$work/photos" 14
pictures=$root/tests/fixtures/pictures
cp "$pictures/gif89a.gif" "$work/photos/banner.gif"
cp "$pictures/tiff_le_strips.tif" "$work/photos/scan_0001.tif"
cp "$pictures/jpeg_baseline.jpg" "$work/photos/without_exif.jpg"
truncate -s 64M "$work/deleted.img"
mkfs.fat -F 32 -n NX_CARD "$work/deleted.img" >/dev/null
mmd -i "$work/deleted.img" ::/DCIM
# Short camera names: DSC_0002.JPG stays, so the lost first letter of the deleted DSC_0001.JPG can be
# told; P1010001.JPG has no such neighbour.
photos=("$work"/photos/*.jpg)
mcopy -i "$work/deleted.img" "${photos[0]}" ::/DCIM/DSC_0002.JPG
mcopy -i "$work/deleted.img" "${photos[1]}" ::/DCIM/DSC_0001.JPG
mcopy -i "$work/deleted.img" "${photos[2]}" ::/DCIM/P1010001.JPG
for f in "$work"/photos/*; do
    mcopy -i "$work/deleted.img" "$f" ::/DCIM/
done
mdir -i "$work/deleted.img" -b ::/DCIM | grep -v 'DSC_0002.JPG' | while read -r f; do
    mdel -i "$work/deleted.img" "$f"
done
# A file written after the deletion takes the first photos' clusters: they show as overwritten. The
# file system's hint of the next free cluster would send it past them, so it is pointed back to the start.
printf '\x02\x00\x00\x00' | dd of="$work/deleted.img" bs=1 seek=$((512 + 492)) conv=notrunc status=none
head -c 40000 /dev/urandom > "$work/later.bin"
mcopy -i "$work/deleted.img" "$work/later.bin" ::/

ftp=()
if /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null; then
    mkdir -p "$work/ftp_root"
    # About eight seconds for the photos, whatever their size: the pictures of the transfer are taken
    # once its remaining time shows, some three seconds in.
    rate=$(( $(du -sb "$work/photos" | cut -f1) / 8 + 1 ))
    /usr/bin/python3 "$root/tests/support/ftp_server.py" "$work/ftp_root" --user photos --password secret \
        --throttle "$rate" >"$work/ftp.out" 2>/dev/null &
    server_pid=$!
    for _ in $(seq 50); do grep -q '^PORT' "$work/ftp.out" 2>/dev/null && break; sleep 0.1; done
    port=$(awk '/^PORT/{print $2}' "$work/ftp.out")
    [ -n "$port" ] && ftp=(--ftp "$port" "$work/photos")
else
    echo "render_pages: python3-pyftpdlib is missing, the upload's pictures are left out" >&2
fi

mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$tool" "$out" "$work/card.img" "$work/phone.img" "$work/disk.img" --results "$work/deleted.img" \
    "${ftp[@]}" --disc "$work/photos"
