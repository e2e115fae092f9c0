#!/usr/bin/env bash
# Builds the exFAT quick-search benchmark volume: a 256 MiB exFAT image (4 KiB clusters) holding
# 21,600 deleted files with long names, in live folders, in a live subfolder and in deleted folders,
# next to a few live files. mkfs.exfat formats it; no tool writes files into an exFAT image without
# mounting it, so the entry sets, bitmap bits and FAT entries are written here, and files are deleted
# the way the Linux driver deletes them (in-use bits of the set cleared, bitmap bits freed, FAT
# entries left). fsck.exfat must find the result clean.
#
#   bench/make_many_deleted_exfat.sh [OUT_DIR]     (default: a new temporary directory)
#
# Writes OUT_DIR/many_deleted_exfat.img and OUT_DIR/many_deleted_exfat.dirclusters: every directory
# cluster, in the order a depth-first walk meets them, as the script laid them out. The benchmark
# checks its own walk of the finished image against that list.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

for tool in mkfs.exfat tune.exfat fsck.exfat python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (install exfatprogs, python3)" >&2; exit 1; }
done

if [ -n "${1:-}" ]; then
    out=$(realpath -m "$1")
    case "$out/" in
        "$(realpath "$repo")"/*) echo "refusing to write a 256 MiB image inside the repository: $out" >&2; exit 1 ;;
    esac
    mkdir -p "$out"
else
    out=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench.XXXXXX")
fi

img=$out/many_deleted_exfat.img
clusters=$out/many_deleted_exfat.dirclusters

start=$(date +%s%N)
rm -f "$img" "$clusters"
truncate -s 256M "$img"
mkfs.exfat -L BENCH -c 4K "$img" >/dev/null
tune.exfat -I 0x4E565242 "$img" >/dev/null

python3 - "$img" "$clusters" <<'EOF'
import mmap, struct, sys

img_path, list_path = sys.argv[1:]
f = open(img_path, 'r+b')
img = mmap.mmap(f.fileno(), 0)

sector = 1 << img[108]
cs = sector << img[109]
fat_off = struct.unpack_from('<I', img, 80)[0] * sector
heap = struct.unpack_from('<I', img, 88)[0] * sector
count = struct.unpack_from('<I', img, 92)[0]
root = struct.unpack_from('<I', img, 96)[0]

def coff(c):
    return heap + (c - 2) * cs

bitmap = upcase = None
for off in range(coff(root), coff(root) + cs, 32):
    if img[off] == 0x81:
        bitmap = coff(struct.unpack_from('<I', img, off + 20)[0])
    elif img[off] == 0x82:
        first, length = struct.unpack_from('<IQ', img, off + 20)
        units = struct.unpack('<%dH' % (length // 2), img[coff(first):coff(first) + length])
        upcase, i, ch = {}, 0, 0
        while i < len(units):
            if units[i] == 0xFFFF and i + 1 < len(units):
                ch += units[i + 1]
                i += 2
            else:
                upcase[ch] = units[i]
                ch += 1
                i += 1

def set_bit(c, value):
    at = bitmap + (c - 2) // 8
    img[at] = (img[at] | 1 << ((c - 2) % 8)) if value else (img[at] & ~(1 << ((c - 2) % 8)) & 0xFF)

# Clusters are handed out from the first free one on, in order: mkfs.exfat used the first few.
next_free = [2]
while img[bitmap + (next_free[0] - 2) // 8] >> ((next_free[0] - 2) % 8) & 1:
    next_free[0] += 1

def take(n):
    c = next_free[0]
    next_free[0] += n
    for x in range(c, c + n):
        set_bit(x, 1)
    return c

def sum16(data, skip=()):
    s = 0
    for i, b in enumerate(data):
        if i not in skip:
            s = (((s << 15) | (s >> 1)) + b) & 0xFFFF
    return s

# 2015-07-04 08:53:20 UTC as a DOS timestamp.
STAMP = ((2015 - 1980) << 25) | (7 << 21) | (4 << 16) | (8 << 11) | (53 << 5) | 10

def entry_set(name, attr, first, size, contiguous=True):
    units = list(struct.unpack('<%dH' % len(name), name.encode('utf-16-le')))
    up = b''.join(struct.pack('<H', upcase.get(u, u)) for u in units)
    names = [units[i:i + 15] for i in range(0, len(units), 15)]
    e = bytearray(32 * (2 + len(names)))
    e[0], e[1] = 0x85, 1 + len(names)
    struct.pack_into('<HxxIII', e, 4, attr, STAMP, STAMP, STAMP)
    e[22] = e[23] = e[24] = 0x80          # times are UTC
    e[32], e[33], e[35] = 0xC0, 0x01 | (0x02 if contiguous else 0), len(units)
    struct.pack_into('<HxxQxxxxIQ', e, 36, sum16(up), size, first, size)
    for k, chunk in enumerate(names):
        e[64 + 32 * k] = 0xC1
        struct.pack_into('<%dH' % len(chunk), e, 64 + 32 * k + 2, *chunk)
    struct.pack_into('<H', e, 2, sum16(e, skip=(2, 3)))
    return e

class Folder:
    """A directory's clusters and the entry sets written into them, in order."""
    def __init__(self, clusters):
        self.clusters = clusters
        self.at = 0
        self.children = []   # (index of the cluster holding its entry, Folder), in entry order

    def put(self, blob):
        """Writes the set entry by entry, across cluster boundaries as a writer does (a zero entry
        in between would end the directory); returns the set's offset and the index of the folder
        cluster that holds its last entry, after which a walk enters it."""
        first = None
        for k in range(0, len(blob), 32):
            index = self.at // cs
            if index >= len(self.clusters):
                raise SystemExit('folder full')
            off = coff(self.clusters[index]) + self.at % cs
            img[off:off + 32] = blob[k:k + 32]
            first = off if first is None else first
            self.at += 32
        return first, index

deleted_sets = []   # (folder, position of the set in it, entry count, clusters)

def add_file(folder, name, deleted):
    c = take(1)
    text = ('%s\n' % name).encode()
    img[coff(c):coff(c) + len(text)] = text
    blob = entry_set(name, 0x20, c, len(text))
    start = folder.at
    folder.put(blob)
    if deleted:
        deleted_sets.append((folder, start, len(blob) // 32, [c]))

def add_folder(parent, name, entries, fragmented=False, deleted=False):
    n = -(-entries * 160 // cs) + 1
    if fragmented:
        # Two halves with a file's cluster between them, linked by the FAT.
        first = take(n // 2)
        take(1)
        second = take(n - n // 2)
        clusters = list(range(first, first + n // 2)) + list(range(second, second + n - n // 2))
        for a, b in zip(clusters, clusters[1:] + [0xFFFFFFFF]):
            struct.pack_into('<I', img, fat_off + 4 * a, b)
    else:
        first = take(n)
        clusters = list(range(first, first + n))
    for c in clusters:
        img[coff(c):coff(c) + cs] = bytes(cs)
    child = Folder(clusters)
    blob = entry_set(name, 0x10, clusters[0], n * cs, contiguous=not fragmented)
    start = parent.at
    _, index = parent.put(blob)
    parent.children.append((index, child))
    if deleted:
        deleted_sets.append((parent, start, len(blob) // 32, clusters))
    return child

# The root: mkfs.exfat's one cluster, made longer through the FAT (25 sets of 160 bytes a cluster).
extra = take(14)
root_clusters = [root] + list(range(extra, extra + 14))
for a, b in zip(root_clusters, root_clusters[1:] + [0xFFFFFFFF]):
    struct.pack_into('<I', img, fat_off + 4 * a, b)
for c in root_clusters[1:]:
    img[coff(c):coff(c) + cs] = bytes(cs)
top = Folder(root_clusters)
top.at = 3 * 32          # label, bitmap and up-case table entries

def fill(folder, count, prefix, suffix, live):
    for i in range(count):
        add_file(folder, '%s%05d %s' % (prefix, i, suffix), True)
    for i in range(live):
        add_file(folder, 'keep %05d %s' % (i, suffix), False)

deleted_total = 0
def counted(n):
    global deleted_total
    deleted_total += n
    return n

fill(top, counted(300), 'r', 'scratch note from the desk.txt', 8)
camera = add_folder(top, 'Camera Roll', 6040)
fill(camera, counted(6000), 'p', 'beach at sunset, day three.jpg', 40)
documents = add_folder(top, 'Documents', 5100)
drafts = add_folder(documents, 'Drafts 2014', 700, deleted=True)
fill(drafts, counted(700), 'w', 'draft of the yearly letter.txt', 0)
fill(documents, counted(5000), 'd', 'quarterly report (final version).docx', 40)
music = add_folder(top, 'Music', 5230, fragmented=True)
fill(music, counted(5200), 'm', 'track from the summer mix.mp3', 30)
projects = add_folder(top, 'Projects', 2)
source = add_folder(projects, 'Source Code', 3020)
fill(source, counted(3000), 's', 'module_with_a_long_source_name.cpp', 20)
backups = add_folder(top, 'Old Backups', 800, deleted=True)
fill(backups, counted(800), 'b', 'backup of the address book.vcf', 0)
trip = add_folder(top, 'Trip to the mountains', 600, deleted=True)
fill(trip, counted(600), 't', 'mountain lake, morning.jpg', 0)

for folder, start, entries, cl in deleted_sets:
    for k in range(entries):
        at = start + 32 * k
        off = coff(folder.clusters[at // cs]) + at % cs
        img[off] &= 0x7F
    for c in cl:
        set_bit(c, 0)

# Every directory cluster in the order a depth-first walk meets them: a folder's cluster is listed
# when its walk starts reading it, a subfolder is entered where its entry stands, and the first
# unused (zero) entry ends the folder, so a folder's clusters after it are never read.
order = []
def walk(folder):
    pending = list(folder.children)
    for index, c in enumerate(folder.clusters[:folder.at // cs + 1]):
        order.append(c)
        while pending and pending[0][0] == index:
            walk(pending.pop(0)[1])
walk(top)
img.flush()
with open(list_path, 'w') as out:
    out.write(''.join('%d\n' % c for c in order))
print('deleted files with long names: %d; directory clusters: %d' % (deleted_total, len(order)))
EOF

fsck.exfat -n "$img" >/dev/null

end=$(date +%s%N)
ms=$(((end - start) / 1000000))
printf 'image: %s\n' "$img"
printf 'directory clusters: %s\n' "$clusters"
printf 'built in %d.%03d s\n' $((ms / 1000)) $((ms % 1000))
