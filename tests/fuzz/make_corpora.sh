#!/usr/bin/env bash
# Writes the seed corpora of the disk-structure fuzz targets into tests/fuzz/<target>_corpus:
#   fat_session      the FAT fixtures cut after their first data clusters, and small FAT12, FAT16 and
#                    FAT32 volumes made here (mkfs.fat, mtools: long names, folders, a fragmented file,
#                    deleted files and a folder removed whole), with damaged copies (a looping chain, a
#                    folder that contains itself, a deleted entry past the volume with a huge size)
#   ntfs_session     the NTFS fixtures cut after their MFT
#   mft_record       single records of the NTFS fixtures, each behind the byte that gives its cluster size
#   partition_table  small disks partitioned with sfdisk: MBR with logical partitions, GPT, and an
#                    extended partition whose chain leads back to itself
#   boot_probe       the small FAT volumes, an exFAT volume of the exFAT session's corpus and an NTFS
#                    volume cut after its MFT whose boot sector says so
#   picture_info, picture_decoder, scan
#                    a few small pictures and samples of tests/fixtures
# Needs mkfs.fat (dosfstools), mtools, sfdisk (util-linux), xz and python3. Deterministic: fixed volume
# ids and contents, mtools timestamps pinned. The committed corpora hold these seeds and what
# `tests/fuzz/run_all.sh --merge` later added from fuzz runs (inputs that reach new code).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fixtures="$here/../fixtures"
export MTOOLS_SKIP_CHECK=1
export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1436000000

for tool in mkfs.fat mcopy sfdisk xz python3; do
    command -v "$tool" >/dev/null || { echo "make_corpora: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first KiBs of a compressed fixture (xz stops early on the closed pipe).
cut_fixture() {  # image.xz KiB output
    { xz -dc "$1" || true; } | head -c $(($2 * 1024)) >"$3"
}

fresh() {
    rm -rf "$here/$1_corpus"
    mkdir -p "$here/$1_corpus"
}

# File contents: SHA-256 in counter mode over the name, so reruns give the same bytes.
blob() {
    python3 - "$1" "$2" "$3" <<'PY'
import hashlib, sys
name, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = b''.join(hashlib.sha256(f'{name}:{i}'.encode()).digest() for i in range(size // 32 + 1))[:size]
if name.lower().endswith('.jpg'):
    data = b'\xff\xd8\xff\xe0' + data[4:]
open(out, 'wb').write(data)
PY
}

put() {  # image size name
    blob "$3" "$2" "$work/blob"
    mcopy -i "$1" "$work/blob" "::$3" </dev/null
}

# The same small tree on every FAT volume: live and deleted files with and without long names, a
# fragmented file (its second fragment after a live file), a folder removed whole.
fill_fat() {
    local img=$1
    mmd -i "$img" '::DOCS' '::Фото' '::Old files' '::Old files/drafts'
    put "$img" 1500 'CONFIG.SYS'
    put "$img" 2048 'first.bin'
    put "$img" 1024 'gap.bin'
    put "$img" 3000 'Фото/IMG_0001.JPG'
    put "$img" 700 'DOCS/report.final.v2.pdf'
    put "$img" 900 'Old files/letter.txt'
    put "$img" 1200 'Old files/drafts/draft 1.txt'
    mdel -i "$img" '::gap.bin' </dev/null
    put "$img" 4000 'Отпуск 2015.jpg'
    put "$img" 600 'notes.txt'
    mdel -i "$img" '::Отпуск 2015.jpg' '::first.bin' '::DOCS/report.final.v2.pdf' </dev/null
    mdeltree -i "$img" '::Old files' </dev/null
}

make_fat() {  # name fat-bits size-KiB keep-KiB mkfs-options...
    local name=$1 bits=$2 size=$3 keep=$4
    shift 4
    local img="$work/$name.img"
    rm -f "$img"
    mkfs.fat -C --invariant -F "$bits" "$@" "$img" "$size" >/dev/null 2>&1
    fill_fat "$img"
    head -c $((keep * 1024)) "$img" >"$work/$name.cut"
}

make_fat fat12 12 64 64 -s 1 -r 64
make_fat fat16 16 2200 64 -s 1 -r 64

# mtools takes the FAT type from the cluster count and so cannot write a FAT32 volume this small; the
# FAT12 volume is rewritten as one instead: 32-bit FAT entries, the root folder moved into a chain
# of clusters after the last one, the clusters themselves unchanged.
python3 - "$work/fat12.img" "$work/fat32.cut" <<'PY'
import struct, sys
src = open(sys.argv[1], 'rb').read()
bps, spc, reserved, fats, root_entries = struct.unpack_from('<HBHBH', src, 11)
fat_sectors = struct.unpack_from('<H', src, 22)[0]
total = struct.unpack_from('<H', src, 19)[0]
root_at = (reserved + fats * fat_sectors) * bps
data_at = root_at + root_entries * 32
cluster = bps * spc
clusters = (len(src) - data_at) // cluster
root = src[root_at:data_at]
root_clusters = (len(root) + cluster - 1) // cluster
first_root = clusters + 2
count = clusters + root_clusters

def fat12(n):
    v = struct.unpack_from('<H', src, reserved * bps + n * 3 // 2)[0]
    return v >> 4 if n & 1 else v & 0xFFF

fat = [0x0FFFFFF8, 0x0FFFFFFF]
for n in range(2, clusters + 2):
    v = fat12(n)
    fat.append(0x0FFFFFFF if v >= 0xFF8 else 0x0FFFFFF7 if v == 0xFF7 else v)
for i in range(root_clusters):
    fat.append(first_root + i + 1 if i + 1 < root_clusters else 0x0FFFFFFF)
fat_bytes = b''.join(struct.pack('<I', v) for v in fat)
new_fat_sectors = (len(fat_bytes) + bps - 1) // bps
fat_bytes += bytes(new_fat_sectors * bps - len(fat_bytes))
new_reserved = 32
boot = bytearray(bps)
boot[0:11] = src[0:11]
struct.pack_into('<HBHBHHBHHHII', boot, 11, bps, spc, new_reserved, fats, 0, 0, 0xF8, 0, 32, 2, 0,
                 new_reserved + fats * new_fat_sectors + count * spc)
struct.pack_into('<IHHIHH', boot, 36, new_fat_sectors, 0, 0, first_root, 1, 6)
struct.pack_into('<BBBI', boot, 64, 0x80, 0, 0x29, 0x1234ABCD)
boot[71:82] = b'NO NAME    '
boot[82:90] = b'FAT32   '
boot[510:512] = b'\x55\xAA'
info = bytearray(bps)
info[0:4] = b'RRaA'
info[484:488] = b'rrAa'
struct.pack_into('<III', info, 488, 0xFFFFFFFF, 0xFFFFFFFF, 0xAA550000)
out = bytearray(new_reserved * bps)
out[0:bps] = boot
out[bps:2 * bps] = info
out[6 * bps:7 * bps] = boot
out[7 * bps:8 * bps] = info
out += fat_bytes * fats
out += src[data_at:data_at + clusters * cluster]
out += root + bytes(root_clusters * cluster - len(root))
open(sys.argv[2], 'wb').write(out)
PY

fresh fat_session
for name in fat12 fat16 fat32; do
    cp "$work/$name.cut" "$here/fat_session_corpus/$name-small.img"
done
# The fixtures, cut after the root folder and the first folders and files: FAT12 data starts at 16.5
# KiB, FAT16 at 50 KiB.
cut_fixture "$fixtures/fat/fat12.img.xz" 64 "$here/fat_session_corpus/fat12-fixture.img"
cut_fixture "$fixtures/fat/fat16.img.xz" 96 "$here/fat_session_corpus/fat16-fixture.img"

# Damaged copies of the small FAT12 volume.
python3 - "$work/fat12.cut" "$here/fat_session_corpus" <<'PY'
import struct, sys
src, out = sys.argv[1], sys.argv[2]
base = bytearray(open(src, 'rb').read())
bps, spc, reserved, fats, root_entries = struct.unpack_from('<HBHBH', base, 11)
fat_sectors = struct.unpack_from('<H', base, 22)[0]
fat_at = reserved * bps
root_at = (reserved + fats * fat_sectors) * bps
data_at = root_at + root_entries * 32
cluster = bps * spc

def get12(img, n):
    v = struct.unpack_from('<H', img, fat_at + n * 3 // 2)[0]
    return v >> 4 if n & 1 else v & 0xFFF

def set12(img, n, value):
    for copy in range(fats):
        at = fat_at + copy * fat_sectors * bps + n * 3 // 2
        v = struct.unpack_from('<H', img, at)[0]
        v = (v & 0x000F) | (value << 4) if n & 1 else (v & 0xF000) | value
        struct.pack_into('<H', img, at, v)

def entries(img, at, count):
    for i in range(count):
        e = at + i * 32
        if img[e] == 0:
            return
        if img[e + 11] != 0x0F:
            yield e

def short(img, e):
    return bytes(img[e:e + 11])

# A live file whose chain leads back to its first cluster.
img = bytearray(base)
for e in entries(img, root_at, root_entries):
    if short(img, e) == b'CONFIG  SYS':
        first = struct.unpack_from('<H', img, e + 26)[0]
        last = first
        while get12(img, last) < 0xFF8:
            last = get12(img, last)
        set12(img, last, first)
open(f'{out}/fat12-chain-loop.img', 'wb').write(img)

# A folder whose sub-folder entry names the folder itself.
img = bytearray(base)
for e in entries(img, root_at, root_entries):
    if short(img, e) == b'DOCS       ':
        first = struct.unpack_from('<H', img, e + 26)[0]
        d = data_at + (first - 2) * cluster
        for s in entries(img, d, cluster // 32):
            if img[s] == 0xE5:
                img[s + 11] = 0x10
                struct.pack_into('<H', img, s + 26, first)
open(f'{out}/fat12-folder-loop.img', 'wb').write(img)

# Deleted entries that name clusters past the volume, with sizes near 4 GiB.
img = bytearray(base)
for e in entries(img, root_at, root_entries):
    if img[e] == 0xE5:
        struct.pack_into('<HI', img, e + 26, 0xFF0, 0xFFFFFF00)
open(f'{out}/fat12-past-end.img', 'wb').write(img)
PY

fresh ntfs_session
cut_fixture "$fixtures/ntfs/ntfs.img.xz" 112 "$here/ntfs_session_corpus/ntfs-4k-clusters.img"
cut_fixture "$fixtures/ntfs/ntfs-512.img.xz" 112 "$here/ntfs_session_corpus/ntfs-512-clusters.img"
cut_fixture "$fixtures/ntfs/ntfs-4k.img.xz" 400 "$here/ntfs_session_corpus/ntfs-4k-sectors.img"

fresh mft_record
python3 - "$fixtures/ntfs" "$here/mft_record_corpus" <<'PY'
import lzma, sys
src, out = sys.argv[1], sys.argv[2]
# Image, record size, the byte that selects its cluster size (512 << low bits), records to keep:
# $MFT, $Volume, the root folder, $Bitmap and the deleted files of the manifest.
images = [('ntfs', 1024, 3), ('ntfs-512', 1024, 0), ('ntfs-4k', 4096, 3)]
for name, size, selector in images:
    data = lzma.open(f'{src}/{name}.img.xz').read(16384 + 100 * size)
    records = [0, 3, 5, 6]
    with open(f'{src}/{name}.manifest.tsv', encoding='utf-8') as manifest:
        next(manifest)
        records += [int(line.rstrip('\n').split('\t')[-1]) for line in manifest]
    if size == 4096:
        records = [0, 5, 78, 82, 93]  # a few are enough to carry the larger layout
    for r in records:
        record = data[16384 + r * size:16384 + (r + 1) * size]
        open(f'{out}/{name}-{r:03d}.rec', 'wb').write(bytes([selector]) + record)
PY

fresh partition_table
part() {  # name size-sectors label-type sfdisk-script
    local img="$work/$1.disk"
    rm -f "$img"
    truncate -s $(($2 * 512)) "$img"
    printf '%s\n' "$4" | sfdisk --quiet --no-reread --no-tell-kernel -X "$3" "$img" >/dev/null
    cp "$img" "$here/partition_table_corpus/$1.disk"
}
part mbr-primary 128 dos $'label-id: 0x12345678\nstart=2, size=40, type=c\nstart=42, size=40, type=7, bootable\nstart=82, size=40, type=83'
part mbr-logical 160 dos $'label-id: 0x12345678\nstart=2, size=30, type=e\nstart=32, size=120, type=f\nstart=34, size=30, type=b\nstart=66, size=30, type=c\nstart=98, size=40, type=7'
part gpt 128 gpt $'label-id: 01234567-89AB-CDEF-0123-456789ABCDEF\nfirst-lba: 34\nlast-lba: 94\nstart=34, size=20, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=11111111-2222-3333-4444-555555555555, name="Photos"\nstart=54, size=20, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=11111111-2222-3333-4444-666666666666, name="Linux data"'
# The last logical partition's link names the first extended boot record again.
python3 - "$here/partition_table_corpus/mbr-logical.disk" "$here/partition_table_corpus/mbr-ebr-loop.disk" <<'PY'
import struct, sys
img = bytearray(open(sys.argv[1], 'rb').read())
extended = struct.unpack_from('<I', img, 446 + 16 + 8)[0]
ebr = extended
for _ in range(8):
    link = struct.unpack_from('<I', img, ebr * 512 + 446 + 16 + 8)[0]
    if link == 0:
        img[ebr * 512 + 446 + 16 + 4] = 0x05
        struct.pack_into('<II', img, ebr * 512 + 446 + 16 + 8, 0, 8)
        break
    ebr = extended + link
open(sys.argv[2], 'wb').write(img)
PY

fresh boot_probe
cp "$work/fat12.cut" "$here/boot_probe_corpus/fat12.img"
cp "$work/fat32.cut" "$here/boot_probe_corpus/fat32.img"
cp "$work/fat16.cut" "$here/boot_probe_corpus/fat16-cut.img"
cp "$here/exfat_corpus/tree.exfat" "$here/boot_probe_corpus/tree.exfat"
# An NTFS volume cut after its MFT, its boot sector's sector count made to match, so the probe reads
# the label and the $Bitmap as on a whole volume.
python3 - "$here/ntfs_session_corpus/ntfs-512-clusters.img" "$here/boot_probe_corpus/ntfs-512.img" <<'PY'
import struct, sys
img = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<Q', img, 40, len(img) // 512 - 1)
open(sys.argv[2], 'wb').write(img)
PY

# The picture readers and the signature scan take files as they are: a few small ones of each kind.
fresh picture_info
cp "$fixtures"/pictures/info_{camera_ii,camera_mm,thumb,plain}.jpg "$fixtures/pictures/jpeg_exif_thumbnail.jpg" \
    "$here/picture_info_corpus/"
fresh picture_decoder
cp "$fixtures"/pictures/{jpeg_baseline,jpeg_progressive,jpeg_cmyk,jpeg_hole}.jpg \
    "$fixtures"/pictures/{gif87a,gif89a_interlaced,gif89a_truncated}.gif \
    "$fixtures"/pictures/{tiff_tiled,tiff_le_strips,tiff_truncated}.tif "$here/picture_decoder_corpus/"
fresh scan
cp "$fixtures"/samples/{bmp_8bit.bmp,png_palette.png,psd_1bit_raw.psd,docx_minimal.docx,mp4_plain.mp4} \
    "$fixtures"/samples/{matroska.mkv,mp3_id3v1.mp3,mpeg_ps_no_end.mpg,archive.7z,rar4_stored.rar,workbook.xls} \
    "$fixtures"/pictures/{jpeg_exif_thumbnail.jpg,gif89a.gif} "$here/scan_corpus/"

du -sh "$here"/{fat_session,ntfs_session,mft_record,partition_table,boot_probe,picture_info,picture_decoder,scan}_corpus
