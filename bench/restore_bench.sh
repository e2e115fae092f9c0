#!/usr/bin/env bash
# Restore throughput: `norvex restore` of one large deleted file against `dd` copying the same bytes
# straight out of the image. Both write into the same temporary folder, so both pay the same file
# system; the ratio is what the engine's restore path costs over a plain copy.
#
#   bench/restore_bench.sh [--runs N] [--size-mib N] [--cluster-kib N] [--warm] [--keep DIR]
#
# The image (a 600 MiB FAT32 volume with a ~500 MiB file, written whole and then deleted with mtools)
# is made in a new temporary directory and removed at the end, unless --keep names a folder (outside
# the repository) to make and leave it in.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
norvex=${NORVEX:-$repo/build/cli/norvex}

runs=7
size_mib=500
cluster_kib=4
keep=""
warm=no
while (($#)); do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --size-mib) size_mib=$2; shift 2 ;;
        --cluster-kib) cluster_kib=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --warm) warm=yes; shift ;;
        *) echo "usage: $0 [--runs N] [--size-mib N] [--cluster-kib N] [--warm] [--keep DIR]" >&2; exit 2 ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a positive number" >&2; exit 2; }
case "$cluster_kib" in
    1 | 2 | 4 | 8 | 16 | 32) ;;
    *) echo "--cluster-kib takes 1, 2, 4, 8, 16 or 32" >&2; exit 2 ;;
esac

# Room for the file plus a fifth, so the volume has the same share of free space at any --size-mib.
# Fewer than 65,525 clusters would make it FAT16 by the cluster count, whatever mkfs.fat was told.
volume_kib=$((size_mib * 1024 * 6 / 5))
if ((volume_kib / cluster_kib < 66000)); then
    echo "a ${size_mib} MiB file with ${cluster_kib} KiB clusters gives too few clusters for FAT32;" \
        "use at least $((66000 * cluster_kib * 5 / 6 / 1024 + 1)) MiB or smaller clusters" >&2
    exit 2
fi

export MTOOLS_SKIP_CHECK=1
export LC_ALL=C
export SOURCE_DATE_EPOCH=1436000000

for tool in mkfs.fat mcopy mdel python3 dd cmp od; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (install dosfstools, mtools, python3)" >&2; exit 1; }
done
[ -x "$norvex" ] || { echo "missing: $norvex (build first: ninja -C build -j2)" >&2; exit 1; }

if [ -n "$keep" ]; then
    work=$(realpath -m "$keep")
    case "$work/" in
        "$(realpath "$repo")"/*) echo "refusing to write the benchmark image inside the repository: $work" >&2; exit 1 ;;
    esac
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-restore-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
img=$work/restore_bench.img
original=$work/original.bin
out=$work/out
rm -rf "$out"
mkdir -p "$out"

# The file's bytes: pseudo-random from a fixed seed, so every run restores the same data and no
# compression or zero-page shortcut can flatter either side.
size=$((size_mib * 1024 * 1024))
python3 - "$original" "$size" <<'PY'
import random, sys
rng, left = random.Random(20150704), int(sys.argv[2])
with open(sys.argv[1], "wb") as f:
    while left:
        n = min(left, 1 << 24)
        f.write(rng.randbytes(n))
        left -= n
PY
[ "$(stat -c %s "$original")" = "$size" ] || { echo "could not make the $size_mib MiB source file" >&2; exit 1; }

rm -f "$img"
mkfs.fat -F 32 -s $((cluster_kib * 2)) -S 512 -i 4e565242 -n RESTORE --invariant -C "$img" "$volume_kib" >/dev/null
mcopy -i "$img" "$original" "::/BigFile.bin"
mdel -i "$img" "::/BigFile.bin"

# The file's byte offset: the engine's own listing gives its start cluster; the boot sector the rest.
listing=$("$norvex" list "$img")
found=$(printf '%s\n' "$listing" | awk -F'\t' 'NR > 1 { n++ } END { print n + 0 }')
if [ "$found" != 1 ]; then
    echo "expected exactly one deleted file, the search found $found:" >&2
    printf '%s\n' "$listing" >&2
    exit 1
fi
start_cluster=$(printf '%s\n' "$listing" | awk -F'\t' 'NR == 2 { print $6 }')
listed_size=$(printf '%s\n' "$listing" | awk -F'\t' 'NR == 2 { print $4 }')
[ "$listed_size" = "$size" ] || { echo "listed size $listed_size, expected $size" >&2; exit 1; }
le() { od -An -t "u$2" -j "$1" -N "$2" "$img" | tr -d ' '; }
bytes_per_sector=$(le 11 2)
sectors_per_cluster=$(le 13 1)
reserved=$(le 14 2)
fats=$(le 16 1)
sectors_per_fat=$(le 36 4)
offset=$(((reserved + fats * sectors_per_fat) * bytes_per_sector +
    (start_cluster - 2) * sectors_per_cluster * bytes_per_sector))

# Drop the page cache before each timed run when the system lets us (and --warm does not ask
# otherwise); then both sides read the volume from the disk, as a restore from a card would.
cold=no
if [ "$warm" = no ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    cold=yes
fi
settle() {
    rm -rf "${out:?}"/*
    sync
    if [ "$cold" = yes ]; then
        echo 3 >/proc/sys/vm/drop_caches
    fi
}

now() { date +%s%N; }

run_dd() {
    dd if="$img" of="$out/BigFile.bin" bs=5M skip="$offset" count="$size" iflag=skip_bytes,count_bytes status=none
}
run_norvex() {
    "$norvex" restore "$img" "$out" >/dev/null
}
# The part of a restore run that is not copying: start-up, boot sector, FAT and the quick search.
run_list() {
    "$norvex" list "$img" >/dev/null
}

# One untimed pass of each checks both copies against the original (and warms the caches when they
# are kept).
for side in dd norvex; do
    settle
    "run_$side"
    if ! cmp -s "$original" "$out/BigFile.bin"; then
        echo "the $side copy differs from the original file" >&2
        exit 1
    fi
done

dd_ns=()
nv_ns=()
ls_ns=()
for ((i = 0; i < runs; i++)); do
    settle
    t0=$(now); run_dd; t1=$(now)
    dd_ns+=($((t1 - t0)))
    settle
    t0=$(now); run_norvex; t1=$(now)
    nv_ns+=($((t1 - t0)))
    cmp -s "$original" "$out/BigFile.bin" || { echo "run $i: the restored file differs from the original" >&2; exit 1; }
    settle
    t0=$(now); run_list; t1=$(now)
    ls_ns+=($((t1 - t0)))
done
rm -rf "${out:?}"/*

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
dd_med=$(median "${dd_ns[@]}")
nv_med=$(median "${nv_ns[@]}")
ls_med=$(median "${ls_ns[@]}")

awk -v size="$size" -v dd="$dd_med" -v nv="$nv_med" -v ls="$ls_med" -v runs="$runs" -v cold="$cold" -v ck="$cluster_kib" 'BEGIN {
    dd_rate = size / (dd / 1e9) / 1e6
    nv_rate = size / (nv / 1e9) / 1e6
    printf "restore of one %.0f MiB deleted file (FAT32, %d KiB clusters, %s page cache, %d runs): norvex restore median %.0f MB/s (%.0f ms), dd %.0f MB/s (%.0f ms); ratio norvex/dd %.2f (norvex list alone: %.0f ms)\n",
        size / 1048576, ck, cold == "yes" ? "cold" : "warm", runs, nv_rate, nv / 1e6, dd_rate, dd / 1e6, nv_rate / dd_rate, ls / 1e6
}'
