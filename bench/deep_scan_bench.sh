#!/usr/bin/env bash
# Full-analysis throughput: `norvex list --deep` at several scan thread counts (and `norvex restore
# --deep`) on a 1 GiB image held in the page cache, against `dd` reading the same image and against
# photorec (Debian package testdisk) carving the same formats from it, all in one run; plus the peak
# memory of each, and a check that every thread count finds the same files.
#
#   bench/deep_scan_bench.sh [--runs N] [--size-mib N] [--photos DIR] [--keep DIR]
#                            [--threads "1 2 4"] [--reference BIN]
#
# Two images, made in a new temporary directory and removed at the end (unless --keep names a folder
# outside the repository to make and leave them in):
#   random  pseudo-random bytes (AES-CTR keystream): no file system, so both tools look at every
#           512-byte sector, and next to nothing is found;
#   photos  a FAT32 volume (4 KiB clusters) filled with copies of the camera photos in --photos
#           (default ../shared/testdata/photos beside the repository; when that folder is missing,
#           pictures made by ImageMagick), then quick-formatted with mkfs.fat.
#
# norvex scans with NORVEX_SCAN_THREADS threads (unset: one per core). `list --deep` runs at each
# count of --threads (default 1, 2 and the number of cores), `restore --deep` at the largest. The
# found list of every pass must equal that of the smallest count's first pass, and that of
# --reference (another norvex binary, say one built from an earlier commit, run with the variable
# unset) when given; the script exits with 1 at the end when one differs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
norvex=${NORVEX:-$repo/build/cli/norvex}

runs=3
size_mib=1024
photos=$repo/../shared/testdata/photos
keep=""
thread_counts="1 2 $(nproc)"
reference=""
while (($#)); do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --size-mib) size_mib=$2; shift 2 ;;
        --photos) photos=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --threads) thread_counts=$2; shift 2 ;;
        --reference) reference=$2; shift 2 ;;
        *) echo "usage: $0 [--runs N] [--size-mib N] [--photos DIR] [--keep DIR] [--threads \"1 2 4\"] [--reference BIN]" >&2
           exit 2 ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a positive number" >&2; exit 2; }
# 4 KiB clusters need at least 65,525 of them for FAT32.
[[ "$size_mib" =~ ^[0-9]+$ ]] && ((size_mib >= 300)) || { echo "--size-mib takes 300 or more" >&2; exit 2; }
read -ra threads <<<"$thread_counts"
((${#threads[@]})) || { echo "--threads takes one or more positive numbers" >&2; exit 2; }
for n in "${threads[@]}"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "--threads takes positive numbers, not '$n'" >&2; exit 2; }
done
mapfile -t threads < <(printf '%s\n' "${threads[@]}" | sort -nu)
fewest=${threads[0]}
most=${threads[-1]}
if [ -n "$reference" ]; then
    found_reference=$(command -v -- "$reference") ||
        { echo "--reference: no program $reference" >&2; exit 2; }
    reference=$(realpath "$found_reference")
fi
# Set only where a thread count is asked for; the reference runs without it.
unset NORVEX_SCAN_THREADS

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

# measured RSS_FILE COMMAND...: runs the command under GNU time, which writes its peak memory (KiB).
measured() {
    local rss_file=$1
    shift
    /usr/bin/time -f %M -o "$rss_file" "$@"
}
peak_kib() { tail -1 "$1"; }

dd_read() { dd if="$1" of=/dev/null bs=8M; }
# norvex_list THREADS IMAGE LIST_FILE [RSS_FILE]; the lists are kept to be compared.
norvex_list() {
    if [ -n "${4:-}" ]; then
        NORVEX_SCAN_THREADS=$1 measured "$4" "$norvex" list --deep "$2" >"$3"
    else
        NORVEX_SCAN_THREADS=$1 "$norvex" list --deep "$2" >"$3"
    fi
}
# reference_list IMAGE LIST_FILE [RSS_FILE]: the other binary, one scan thread per core.
reference_list() {
    if [ -n "${3:-}" ]; then
        measured "$3" "$reference" list --deep "$1" >"$2"
    else
        "$reference" list --deep "$1" >"$2"
    fi
}
# norvex_restore THREADS IMAGE [RSS_FILE]
norvex_restore() {
    rm -rf "$work/out.norvex"
    if [ -n "${3:-}" ]; then
        NORVEX_SCAN_THREADS=$1 measured "$3" "$norvex" restore --deep "$2" "$work/out.norvex"
    else
        NORVEX_SCAN_THREADS=$1 "$norvex" restore --deep "$2" "$work/out.norvex"
    fi
}
# Batch mode: the whole space in 512-byte blocks when there is no file system (a FAT gives its own
# cluster size), paranoid checks, only the formats norvex validates by decoding.
# photorec_run IMAGE BLOCK [RSS_FILE]
photorec_run() {
    local measure=()
    [ -z "${3:-}" ] || measure=(/usr/bin/time -f %M -o "$3")
    rm -rf "$work/out.photorec" && mkdir -p "$work/out.photorec" &&
        (cd "$work/out.photorec" && "${measure[@]}" photorec /log /d "$work/out.photorec/recup" /cmd "$1" \
            "partition_none,blocksize,$2,options,paranoid,fileopt,everything,disable,jpg,enable,tif,enable,gif,enable,wholespace,search")
}

found_in() { tail -n +2 "$1" | wc -l; }
plural() { if (($1 == 1)); then echo "$1 thread"; else echo "$1 threads"; fi; }

differ_any=0

bench_image() {
    local label=$1 image=$2 block=$3 lists name n i t
    lists=$work/found/$(basename "$image" .img)
    rm -rf "$lists"
    mkdir -p "$lists"
    # Pass 0, untimed: pulls the image into the page cache, counts what is found, measures peak
    # memory. The passes of the timed runs keep their found lists too.
    local -A found rss t_list
    dd_read "$image" >/dev/null 2>&1
    photorec_run "$image" "$block" "$work/rss" >/dev/null 2>&1
    found[photorec]=$(find "$work/out.photorec" -type f -name 'f*' | wc -l)
    rss[photorec]=$(peak_kib "$work/rss")
    for n in "${threads[@]}"; do
        norvex_list "$n" "$image" "$lists/$n.0" "$work/rss"
        found[$n]=$(found_in "$lists/$n.0")
        rss[$n]=$(peak_kib "$work/rss")
    done
    norvex_restore "$most" "$image" "$work/rss" >"$work/restored"
    found[restore]=$(sed -n 's/^restored \([0-9]*\) files.*/\1/p' "$work/restored")
    rss[restore]=$(peak_kib "$work/rss")
    if [ -n "$reference" ]; then
        reference_list "$image" "$lists/reference.0" "$work/rss"
        found[reference]=$(found_in "$lists/reference.0")
        rss[reference]=$(peak_kib "$work/rss")
    fi

    local t_dd=() t_restore=() t_photorec=() t_reference=()
    for ((i = 1; i <= runs; i++)); do
        timed t dd_read "$image"; t_dd+=("$t")
        timed t photorec_run "$image" "$block"; t_photorec+=("$t")
        for n in "${threads[@]}"; do
            timed t norvex_list "$n" "$image" "$lists/$n.$i"; t_list[$n]+=" $t"
        done
        timed t norvex_restore "$most" "$image"; t_restore+=("$t")
        if [ -n "$reference" ]; then
            timed t reference_list "$image" "$lists/reference.$i"; t_reference+=("$t")
        fi
    done
    rm -rf "$work/out.norvex" "$work/out.photorec"

    # One row a command: kind, thread count, name, median ns, found, max RSS KiB.
    local -a times
    {
        printf 'dd\t-\tdd bs=8M\t%s\t-\t-\n' "$(median "${t_dd[@]}")"
        printf 'photorec\t-\tphotorec\t%s\t%s\t%s\n' "$(median "${t_photorec[@]}")" "${found[photorec]}" "${rss[photorec]}"
        for n in "${threads[@]}"; do
            read -ra times <<<"${t_list[$n]}"
            printf 'list\t%s\tnorvex list --deep, %s\t%s\t%s\t%s\n' "$n" "$(plural "$n")" "$(median "${times[@]}")" \
                "${found[$n]}" "${rss[$n]}"
        done
        printf 'restore\t%s\tnorvex restore --deep, %s\t%s\t%s\t%s\n' "$most" "$(plural "$most")" \
            "$(median "${t_restore[@]}")" "${found[restore]:-?}" "${rss[restore]}"
        if [ -n "$reference" ]; then
            printf 'reference\t-\treference list --deep\t%s\t%s\t%s\n' "$(median "${t_reference[@]}")" \
                "${found[reference]}" "${rss[reference]}"
        fi
    } >"$work/rows"
    python3 - "$label" "$size" "$runs" "$work/rows" "$reference" <<'PYTHON'
import sys
label, size, runs, rows_path, reference = sys.argv[1:6]
size = int(size)
rows = [line.rstrip('\n').split('\t') for line in open(rows_path)]
seconds = {(kind, n): int(ns) / 1e9 for kind, n, _, ns, _, _ in rows}
dd = seconds[('dd', '-')]
pr = seconds[('photorec', '-')]
print('%s: %d MiB image in the page cache, %s run%s, medians'
      % (label, size >> 20, runs, '' if runs == '1' else 's'))
print('  %-32s %8s %9s %7s %11s %7s %12s' % ('', 'MB/s', 's', 'dd/t', 'photorec/t', 'found', 'max RSS MiB'))
for kind, n, name, ns, found, rss in rows:
    t = int(ns) / 1e9
    print('  %-32s %8.0f %9.3f %7.3f %11.2f %7s %12s'
          % (name, size / t / 1e6, t, dd / t, pr / t, found, '-' if rss == '-' else '%.1f' % (int(rss) / 1024)))
lists = [r for r in rows if r[0] == 'list']
def summary(kind, n, name):
    t = seconds[(kind, n)]
    rss = next(r[5] for r in rows if r[0] == kind and r[1] == n)
    print('%s: %s at %s thread%s: %.2f x photorec, %.3f of dd; peak %.1f MiB'
          % (label, name, n, '' if n == '1' else 's', pr / t, dd / t, int(rss) / 1024))
summary('list', lists[-1][1], 'norvex list --deep')
if len(lists) > 1:
    summary('list', lists[0][1], 'norvex list --deep')
summary('restore', lists[-1][1], 'norvex restore --deep')
if reference:
    print('%s: norvex list --deep at %s thread%s: %.2f x the reference (%s)'
          % (label, lists[-1][1], '' if lists[-1][1] == '1' else 's',
             seconds[('reference', '-')] / seconds[('list', lists[-1][1])], reference))
PYTHON

    # Every pass against the first pass at the fewest threads.
    local base=$lists/$fewest.0 differ=() compared bad lines
    local names=("${threads[@]}")
    [ -z "$reference" ] || names+=(reference)
    for name in "${names[@]}"; do
        compared=0 bad=0 lines=""
        for ((i = 0; i <= runs; i++)); do
            [ "$lists/$name.$i" != "$base" ] || continue
            compared=$((compared + 1))
            if ! cmp -s "$base" "$lists/$name.$i"; then
                bad=$((bad + 1))
                lines=${lines:-$(diff "$base" "$lists/$name.$i" | grep -c '^[<>]' || true)}
            fi
        done
        if ((bad)); then
            if [ "$name" = reference ]; then name="the reference"; else name=$(plural "$name"); fi
            if ((lines == 1)); then lines="1 line"; else lines="$lines lines"; fi
            differ+=("$name: $bad of $compared passes differ, the first by $lines")
        fi
    done
    if ((${#differ[@]})); then
        differ_any=1
        local joined
        joined=$(printf '%s; ' "${differ[@]}")
        joined="${joined%; }; each against the first pass at $(plural "$fewest")"
        [ -z "$keep" ] || joined+="; the lists are in $lists"
        echo "found lists identical: NO ($joined)"
    else
        echo "found lists identical: yes"
    fi
}

bench_image "random data" "$work/random.img" 512
bench_image "photos on a quick-formatted FAT32 volume" "$work/photos.img" 4096
exit "$differ_any"
