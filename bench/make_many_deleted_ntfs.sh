#!/usr/bin/env bash
# Makes many_deleted_ntfs.img for the NTFS quick-search benchmark: a 512 MiB NTFS volume (4 KiB
# clusters, 1 KiB MFT records; sparse, about 100 MB on disk) holding 60,000 files in 60 folders, of
# which half are deleted again: every other file of 40 folders, and 10 folders removed whole.
# Files are 1 to 6,000 bytes, so small ones stay resident in their records and the rest take a
# cluster or two. The MFT ends up with over 60,000 records.
#
# Usage: make_many_deleted_ntfs.sh [OUT_DIR]    (default: a new temporary directory; never the
# repository). Needs mkntfs and ntfs-3g (Debian package ntfs-3g), FUSE and root for the mount,
# python3. Prints the image's path.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$(mktemp -d)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
case "$out/" in
    "$here"/*) echo "make_many_deleted_ntfs.sh: $out is inside the repository; choose another folder" >&2; exit 2 ;;
esac
for tool in mkntfs ntfs-3g python3 mountpoint; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

img=$out/many_deleted_ntfs.img
mnt=$(mktemp -d)
cleanup() {
    if mountpoint -q "$mnt"; then umount "$mnt" || true; fi
    rmdir "$mnt"
}
trap cleanup EXIT

rm -f "$img"
truncate -s 512M "$img"
mkntfs -F -q -Q -c 4096 -L BENCH "$img" >/dev/null 2>&1
ntfs-3g -o no_def_opts,big_writes "$img" "$mnt"

python3 - "$mnt" <<'EOF'
import os, shutil, sys
root = sys.argv[1]
folders, per_folder = 60, 1000
block = bytes(range(256)) * 24
for f in range(folders):
    d = os.path.join(root, "Folder %02d" % f, "Sub %d" % (f % 3))
    os.makedirs(d)
    for i in range(per_folder):
        size = 1 + (i * 7919 + f * 104729) % 6000
        with open(os.path.join(d, "IMG_%02d%04d.jpg" % (f, i)), "wb") as fh:
            fh.write(block[:size])
for f in range(folders):
    d = os.path.join(root, "Folder %02d" % f)
    if f < 10:
        shutil.rmtree(d)
    elif f < 50:
        sub = os.path.join(d, "Sub %d" % (f % 3))
        for i in range(0, per_folder, 2):
            os.remove(os.path.join(sub, "IMG_%02d%04d.jpg" % (f, i)))
EOF
sync
umount "$mnt"
echo "$img"
