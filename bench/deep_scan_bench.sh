#!/usr/bin/env bash
# Full-analysis throughput: `norvex list --deep` (and `norvex restore --deep`) on a 1 GiB image held
# in the page cache, against `dd` reading the same image and against photorec (Debian package
# testdisk) carving the same formats from it, all in one run; plus norvex's peak memory.
#
#   bench/deep_scan_bench.sh [--runs N] [--size-mib N] [--photos DIR] [--keep DIR]
#
# Two images, made in a new temporary directory and removed at the end (unless --keep names a folder
# outside the repository to make and leave them in):
#   random  pseudo-random bytes (AES-CTR keystream): no file system, so both tools look at every
#           512-byte sector, and next to nothing is found;
#   photos  a FAT32 volume (4 KiB clusters) filled with copies of the camera photos in --photos
#           (default ../shared/testdata/photos beside the repository; when that folder is missing,
#           pictures made by ImageMagick), then quick-formatted with mkfs.fat.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
norvex=${NORVEX:-$repo/build/cli/norvex}

runs=3
size_mib=1024
photos=$repo/../shared/testdata/photos
keep=""
while (($#)); do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --size-mib) size_mib=$2; shift 2 ;;
        --photos) photos=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        *) echo "usage: $0 [--runs N] [--size-mib N] [--photos DIR] [--keep DIR]" >&2; exit 2 ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a positive number" >&2; exit 2; }
# 4 KiB clusters need at least 65,525 of them for FAT32.
[[ "$size_mib" =~ ^[0-9]+$ ]] && ((size_mib >= 300)) || { echo "--size-mib takes 300 or more" >&2; exit 2; }

export MTOOLS_SKIP_CHECK=1
export LC_ALL=C

for tool in mkfs.fat mcopy mmd openssl photorec dd python3 /usr/bin/time; do
    command -v "$tool" >/dev/null ||
        { echo "missing: $tool (apt-get install dosfstools mtools openssl testdisk python3 time)" >&2; exit 1; }
done
[ -x "$norvex" ] || { echo "missing: $norvex (build first: ninja -C build -j2 norvex-cli)" >&2; exit 1; }

if [ -n "$keep" ]; then
    work=$(realpath -m "$keep")
    case "$work/" in
        "$(realpath "$repo")"/*) echo "refusing to write the benchmark images inside the repository: $work" >&2; exit 1 ;;
    esac
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
size=$((size_mib * 1024 * 1024))

# --- the images -----------------------------------------------------------------------------------

if [ ! -s "$work/random.img" ] || [ "$(stat -c %s "$work/random.img")" != "$size" ]; then
    # openssl ends on a broken pipe once head has its bytes.
    (openssl enc -aes-128-ctr -nosalt -K 6e6f727665782d62656e63682d726e64 -iv 0 -in /dev/zero 2>/dev/null || true) |
        head -c "$size" >"$work/random.img"
fi

if [ ! -s "$work/photos.img" ] || [ "$(stat -c %s "$work/photos.img")" != "$size" ]; then
    source_dir=$photos
    if [ ! -d "$source_dir" ] || [ -z "$(ls -A "$source_dir")" ]; then
        command -v convert >/dev/null || { echo "no photos in $photos and no ImageMagick to make some" >&2; exit 1; }
        echo "no photos in $photos: making pictures with ImageMagick" >&2
        source_dir=$work/made
        mkdir -p "$source_dir"
        for i in $(seq 1 12); do
            interlace=None
            ((i % 3 == 0)) && interlace=JPEG
            convert -size 2400x1600 -seed "$i" plasma:fractal -strip -quality 90 -interlace "$interlace" \
                "$source_dir/IMG_$((1000 + i)).JPG"
        done
    fi
    rm -f "$work/photos.img"
    truncate -s "$size" "$work/photos.img"
    mkfs.fat -F 32 -s 8 -i 4E564231 "$work/photos.img" >/dev/null
    batch=$(du -sb "$source_dir" | cut -f1)
    mmd -i "$work/photos.img" ::DCIM
    folder=100
    # One folder per copy of the set, as long as another whole set fits.
    free_bytes() { mdir -i "$work/photos.img" :: | awk '/bytes free/ { s = $0; gsub(/[^0-9]/, "", s); print s }'; }
    while (($(free_bytes) > batch + (4 << 20))); do
        mmd -i "$work/photos.img" "::DCIM/${folder}CARD"
        mcopy -i "$work/photos.img" "$source_dir"/* "::DCIM/${folder}CARD/"
        folder=$((folder + 1))
    done
    mkfs.fat -F 32 -s 8 -i 4E564232 "$work/photos.img" >/dev/null  # the quick format
    echo "photos image: $((folder - 100)) copies of $(ls "$source_dir" | wc -l) pictures from $source_dir" >&2
fi

# --- timing ---------------------------------------------------------------------------------------

now() { date +%s%N; }

# timed OUT_VAR COMMAND...: the command's wall time in nanoseconds.
timed() {
    local var=$1 start end
    shift
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    printf -v "$var" '%s' $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

dd_read() { dd if="$1" of=/dev/null bs=8M; }
norvex_list() { "$norvex" list --deep "$1"; }
norvex_restore() { rm -rf "$work/out.norvex" && "$norvex" restore --deep "$1" "$work/out.norvex"; }
# Batch mode: the whole space in 512-byte blocks when there is no file system (a FAT gives its own
# cluster size), paranoid checks, only the formats norvex validates by decoding.
photorec_run() {
    rm -rf "$work/out.photorec" && mkdir -p "$work/out.photorec" &&
        (cd "$work/out.photorec" && photorec /log /d "$work/out.photorec/recup" /cmd "$1" \
            "partition_none,blocksize,$2,options,paranoid,fileopt,everything,disable,jpg,enable,tif,enable,gif,enable,wholespace,search")
}

bench_image() {
    local label=$1 image=$2 block=$3 found rss_list rss_restore photorec_found
    # Untimed: pulls the image into the page cache, counts what is found, measures peak memory.
    dd_read "$image" >/dev/null 2>&1
    /usr/bin/time -f %M -o "$work/rss" "$norvex" list --deep "$image" >"$work/listed"
    found=$(($(wc -l <"$work/listed") - 1))
    rss_list=$(tail -1 "$work/rss")
    rm -rf "$work/out.norvex"
    /usr/bin/time -f %M -o "$work/rss" "$norvex" restore --deep "$image" "$work/out.norvex" >/dev/null
    rss_restore=$(tail -1 "$work/rss")
    photorec_run "$image" "$block" >/dev/null 2>&1
    photorec_found=$(find "$work/out.photorec" -type f -name 'f*' | wc -l)

    local t_dd=() t_list=() t_restore=() t_photorec=() t
    for ((i = 0; i < runs; i++)); do
        timed t dd_read "$image"; t_dd+=("$t")
        timed t norvex_list "$image"; t_list+=("$t")
        timed t norvex_restore "$image"; t_restore+=("$t")
        timed t photorec_run "$image" "$block"; t_photorec+=("$t")
    done
    rm -rf "$work/out.norvex" "$work/out.photorec"
    python3 - "$label" "$size" "$runs" "$found" "$photorec_found" "$rss_list" "$rss_restore" \
        "$(median "${t_dd[@]}")" "$(median "${t_list[@]}")" "$(median "${t_restore[@]}")" \
        "$(median "${t_photorec[@]}")" <<'EOF'
import sys
label, size, runs, found, pfound, rss_list, rss_restore = sys.argv[1:8]
dd, lst, rst, pr = (int(v) / 1e9 for v in sys.argv[8:12])
size = int(size)
mbs = lambda t: size / t / 1e6
print('%s: %d MiB image in the page cache, %s runs, medians' % (label, size >> 20, runs))
print('  dd bs=8M               %8.0f MB/s  %7.3f s' % (mbs(dd), dd))
print('  norvex list --deep     %8.0f MB/s  %7.3f s  %.3f of dd   found %s   max RSS %.1f MiB'
      % (mbs(lst), lst, dd / lst, found, int(rss_list) / 1024))
print('  norvex restore --deep  %8.0f MB/s  %7.3f s  %.3f of dd   max RSS %.1f MiB'
      % (mbs(rst), rst, dd / rst, int(rss_restore) / 1024))
print('  photorec               %8.0f MB/s  %7.3f s  %.3f of dd   found %s'
      % (mbs(pr), pr, dd / pr, pfound))
print('  norvex list --deep / photorec throughput %.2f; norvex restore --deep / photorec %.2f'
      % (pr / lst, pr / rst))
EOF
}

bench_image "random data" "$work/random.img" 512
bench_image "photos on a quick-formatted FAT32 volume" "$work/photos.img" 4096
