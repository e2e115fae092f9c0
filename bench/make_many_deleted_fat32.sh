#!/usr/bin/env bash
# Builds the quick-search benchmark volume: a 100 MiB FAT32 image (1 KiB clusters) holding about
# 21,000 deleted files with long names, in live folders, in a live subfolder and in deleted folders,
# next to a few live files. Everything is written by mkfs.fat and mtools.
#
#   bench/make_many_deleted_fat32.sh [OUT_DIR]     (default: a new temporary directory)
#
# Writes OUT_DIR/many_deleted_fat32.img and OUT_DIR/many_deleted_fat32.dirclusters: every directory
# cluster, read from the image before anything was deleted, in the order a depth-first walk meets
# them. The benchmark checks its own walk of the finished image against that list.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

export MTOOLS_SKIP_CHECK=1
export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1436000000   # pins mtools timestamps, so reruns give the same image

for tool in mkfs.fat mcopy mmd mdel mdeltree python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (install dosfstools, mtools, python3)" >&2; exit 1; }
done

if [ -n "${1:-}" ]; then
    out=$(realpath -m "$1")
    case "$out/" in
        "$(realpath "$repo")"/*) echo "refusing to write a 100 MiB image inside the repository: $out" >&2; exit 1 ;;
    esac
    mkdir -p "$out"
else
    out=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench.XXXXXX")
fi

img=$out/many_deleted_fat32.img
clusters=$out/many_deleted_fat32.dirclusters
stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

start=$(date +%s%N)
rm -f "$img" "$clusters"
# 102400 KiB with 2 sectors a cluster: about 101,000 clusters, comfortably FAT32.
mkfs.fat -F 32 -s 2 -S 512 -i 4e565242 -n BENCH --invariant -C "$img" 102400 >/dev/null

# stage DIR PREFIX COUNT SUFFIX [empty]: tiny files named "<PREFIX><5 digits> <SUFFIX>". The first six
# characters differ from file to file, so each short name is "XXXXXX~1" at the first try; names
# that share their start would make mtools search for a free "~N" tail, which is slow.
stage_files() {
    python3 - "$@" <<'EOF'
import os, sys
folder, prefix, count, suffix = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
empty = len(sys.argv) > 5
os.makedirs(folder, exist_ok=True)
for i in range(count):
    name = "%s%05d %s" % (prefix, i, suffix)
    with open(os.path.join(folder, name), "w") as f:
        if not empty:
            f.write("%s %d\n" % (prefix, i))
EOF
}

# copy HOST_DIR IMAGE_DIR: one mcopy call for the whole folder; mtools pays its start-up once.
copy_all() {
    (cd "$1" && mcopy -i "$img" -- * "::$2/") </dev/null
}

deleted_total=0
live_total=0

# fill FOLDER COUNT PREFIX SUFFIX LIVE: COUNT files to be deleted and LIVE files that stay.
fill() {
    local folder=$1 count=$2 prefix=$3 suffix=$4 live=$5 key
    key=$(printf 'f%s' "$folder" | tr -c 'A-Za-z0-9' '_')
    deleted_total=$((deleted_total + count))
    live_total=$((live_total + live))
    stage_files "$stage/$key.del" "$prefix" "$count" "$suffix"
    stage_files "$stage/$key.live" "keep " "$live" "$suffix"
    copy_all "$stage/$key.del" "$folder"
    copy_all "$stage/$key.live" "$folder"
}

# fill_contiguous FOLDER COUNT PREFIX SUFFIX: a folder that is deleted whole later. Once deleted its
# chain is gone and a walk can only take the clusters that follow its first one, so its clusters
# must be consecutive. The folder is made right here, then empty files grow it (no data clusters in
# between); their slots are freed and the real files take them again, so it does not grow any more.
fill_contiguous() {
    local folder=$1 count=$2 prefix=$3 suffix=$4 key
    key=$(printf 'f%s' "$folder" | tr -c 'A-Za-z0-9' '_')
    deleted_total=$((deleted_total + count))
    mmd -i "$img" "::$folder" </dev/null
    stage_files "$stage/$key.empty" "$prefix" "$count" "$suffix" empty
    stage_files "$stage/$key.del" "$prefix" "$count" "$suffix"
    copy_all "$stage/$key.empty" "$folder"
    mdel -i "$img" "::$folder/$prefix*" </dev/null
    copy_all "$stage/$key.del" "$folder"
}

mmd -i "$img" "::/Camera Roll" "::/Documents" "::/Music" "::/Projects" "::/Projects/Source Code" </dev/null

fill "" 300 r "scratch note from the desk.txt" 8
fill "/Camera Roll" 6000 p "beach at sunset, day three.jpg" 40
fill_contiguous "/Documents/Drafts 2014" 700 w "draft of the yearly letter.txt"
fill "/Documents" 5000 d "quarterly report (final version).docx" 40
fill "/Music" 5200 m "track from the summer mix.mp3" 30
fill "/Projects/Source Code" 3000 s "module_with_a_long_source_name.cpp" 20
fill_contiguous "/Old Backups" 800 b "backup of the address book.vcf"
fill_contiguous "/Trip to the mountains" 600 t "mountain lake, morning.jpg"

# Every directory cluster while all chains are still in the FAT: the walk goes depth first and
# enters a subdirectory where its entry stands, listing a cluster when it starts reading it.
python3 - "$img" "$clusters" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
bps, spc, reserved, nfats = struct.unpack_from("<HBHB", data, 11)
total, fatsz, root = struct.unpack_from("<I", data, 32)[0], struct.unpack_from("<I", data, 36)[0], struct.unpack_from("<I", data, 44)[0]
first_data = reserved + nfats * fatsz
csize = bps * spc
count = (total - first_data) // spc
fat_off = reserved * bps
def fat(c):
    return struct.unpack_from("<I", data, fat_off + 4 * c)[0] & 0x0FFFFFFF
def chain(c):
    seen = []
    while 2 <= c < count + 2 and c not in seen:
        seen.append(c)
        c = fat(c)
    return seen
order, visited = [], set()
def walk(first):
    for c in chain(first):
        if c in visited:
            return
        visited.add(c)
        order.append(c)
        off = (first_data + (c - 2) * spc) * bps
        for e in range(off, off + csize, 32):
            if data[e] == 0:
                break
            attr = data[e + 11]
            if attr == 0x0F or not attr & 0x10 or data[e] == 0x2E:
                continue
            sub = struct.unpack_from("<H", data, e + 26)[0] | struct.unpack_from("<H", data, e + 20)[0] << 16
            if sub not in visited:
                walk(sub)
walk(root)
with open(sys.argv[2], "w") as f:
    f.write("".join("%d\n" % c for c in order))
EOF

# The deletions: wildcards for the files, mdeltree for whole folders.
mdel -i "$img" "::/r*" </dev/null
mdel -i "$img" "::/Camera Roll/p*" </dev/null
mdel -i "$img" "::/Documents/d*" </dev/null
mdel -i "$img" "::/Music/m*" </dev/null
mdel -i "$img" "::/Projects/Source Code/s*" </dev/null
mdeltree -i "$img" "::/Documents/Drafts 2014" "::/Old Backups" "::/Trip to the mountains" </dev/null

end=$(date +%s%N)
ms=$(((end - start) / 1000000))
printf 'image: %s\n' "$img"
printf 'directory clusters: %s (%s clusters)\n' "$clusters" "$(wc -l <"$clusters")"
printf 'deleted files with long names: %d; live files: %d; built in %d.%03d s\n' \
    "$deleted_total" "$live_total" $((ms / 1000)) $((ms % 1000))
