#!/usr/bin/env bash
# Full analysis against a referee: `norvex restore --deep` and photorec (Debian package testdisk), each
# in batch mode on the same images, and how many of the original pictures each gets back
# byte-identical. Files that match no original are counted too.
#
#   bench/deep_referee.sh [--keep DIR]
#
# Images:
#   formatted-card     tests/fixtures/deep/formatted-card.img.xz (the quick-formatted FAT32 card);
#                      originals: the files of its manifest
#   forensics-vfat     the FAT32 partition at 1 MiB of /usr/share/forensics-samples/fs.vfat.xz (Debian
#                      package forensics-samples-vfat); originals: every file of original-files/
#   camera-fragmented, camera-formatted, camera-reused
#                      tests/fixtures/cards/{fragmented,formatted,reused}.img.xz, the FAT16 camera
#                      cards of make_camera_cards.sh; originals: the photos of the manifest whose data
#                      is still whole on the card
# Two modes. "whole": every cluster (`restore --deep`, photorec's wholespace), on every image.
# "free": only the clusters the file system leaves free (`restore --deep --free-only`, photorec's
# freespace), on the images with a manifest. In free mode the photos the card still lists are not
# originals: a file equal to one is counted as a live copy, something that should not come out.
# Pictures are the JPEG, TIFF and GIF originals; photorec is limited to those three formats.
# photorec also writes the thumbnails it finds inside JPEGs as t*.jpg: they match no original file
# and are counted apart from the other unmatched files.
#
# Exits 1 when norvex gets back fewer original pictures than photorec on any image in either mode.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
norvex=${NORVEX:-$repo/build/cli/norvex}
forensics=/usr/share/forensics-samples
cards=$repo/tests/fixtures/cards

keep=""
while (($#)); do
    case "$1" in
        --keep) keep=$2; shift 2 ;;
        *) echo "usage: $0 [--keep DIR]" >&2; exit 2 ;;
    esac
done

for tool in photorec xz python3 sha256sum; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install testdisk xz-utils python3)" >&2; exit 1; }
done
[ -x "$norvex" ] || { echo "missing: $norvex (build first: ninja -C build -j2 norvex-cli)" >&2; exit 1; }
[ -r "$forensics/fs.vfat.xz" ] || { echo "missing: $forensics/fs.vfat.xz (apt-get install forensics-samples-vfat)" >&2; exit 1; }

if [ -n "$keep" ]; then
    work=$(realpath -m "$keep")
    case "$work/" in
        "$(realpath "$repo")"/*) echo "refusing to write inside the repository: $work" >&2; exit 1 ;;
    esac
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# originals/<image>.tsv: sha256, format (jpg, tif, gif, gif87a, or anything else), name, and "live"
# when the file system still lists the file.
mkdir -p "$work/originals"
xz -dc "$repo/tests/fixtures/deep/formatted-card.img.xz" >"$work/formatted-card.img"
awk -F'\t' 'NR > 1 { print $3 "\t" $4 "\t" $1 "\t-" }' "$repo/tests/fixtures/deep/formatted-card.manifest.tsv" \
    >"$work/originals/formatted-card.tsv"
for card in fragmented formatted reused; do
    xz -dc "$cards/$card.img.xz" >"$work/camera-$card.img"
    # A photo overwritten on the card is no original: nothing can give it back.
    awk -F'\t' 'NR > 1 && $5 == "yes" { print $3 "\tjpg\t" $1 "\t" ($4 == "live" ? "live" : "-") }' \
        "$cards/$card.manifest.tsv" >"$work/originals/camera-$card.tsv"
done
xz -dc "$forensics/fs.vfat.xz" >"$work/fs.vfat"
python3 - "$forensics/original-files" >"$work/originals/forensics-vfat.tsv" <<'EOF'
import hashlib, os, sys
top = sys.argv[1]
for root, _, files in sorted(os.walk(top)):
    for f in sorted(files):
        path = os.path.join(root, f)
        data = open(path, 'rb').read()
        if data:
            ext = f.rpartition('.')[2].lower() if '.' in f else ''
            ext = {'jpeg': 'jpg', 'tiff': 'tif'}.get(ext, ext)
            print('%s\t%s\t%s\t-' % (hashlib.sha256(data).hexdigest(), ext, os.path.relpath(path, top)))
EOF

# run IMAGE_NAME MODE NORVEX_VOLUME PHOTOREC_IMAGE PHOTOREC_PARTITION; MODE is whole or free.
run() {
    local name=$1 mode=$2 volume=$3 image=$4 partition=$5 rc=0
    local out=$work/$name.$mode options=(--deep) space=wholespace
    if [ "$mode" = free ]; then
        options=(--deep --free-only)
        space=freespace
    fi
    rm -rf "$out.norvex" "$out.photorec"
    mkdir -p "$out.photorec"
    # A norvex that fails is scored on what it wrote; its first message is shown.
    "$norvex" restore "${options[@]}" "$volume" "$out.norvex" >/dev/null 2>"$out.norvex.log" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "$name, $mode: norvex restore ${options[*]} exited $rc: $(head -n 1 "$out.norvex.log")" >&2
        mkdir -p "$out.norvex"
    fi
    # Batch mode: the partition, paranoid checks, only JPEG, TIFF and GIF, the whole space (free and
    # used) or the free space only, then the search. photorec numbers its output folders recup.1,
    # recup.2, ...
    (cd "$out.photorec" &&
        photorec /log /d "$out.photorec/recup" /cmd "$image" \
            "$partition,options,paranoid,fileopt,everything,disable,jpg,enable,tif,enable,gif,enable,$space,search" \
            >/dev/null 2>&1) || { echo "photorec failed on $name (log: $out.photorec/photorec.log)" >&2; exit 1; }
}

run formatted-card whole "$work/formatted-card.img" "$work/formatted-card.img" partition_none
run formatted-card free "$work/formatted-card.img" "$work/formatted-card.img" partition_none
run forensics-vfat whole "$work/fs.vfat@1048576" "$work/fs.vfat" partition_i386,1
for card in fragmented formatted reused; do
    for mode in whole free; do
        run "camera-$card" "$mode" "$work/camera-$card.img" "$work/camera-$card.img" partition_none
    done
done

python3 - "$work" <<'EOF'
import collections, hashlib, os, sys
work = sys.argv[1]
PICTURES = ('jpg', 'tif', 'gif', 'gif87a')
RUNS = [('formatted-card', 'whole'), ('formatted-card', 'free'), ('forensics-vfat', 'whole')] + [
    ('camera-' + card, mode) for card in ('fragmented', 'formatted', 'reused') for mode in ('whole', 'free')]

def recovered(folder, tool):
    out = []
    for root, _, files in os.walk(folder):
        for f in sorted(files):
            if tool == 'photorec' and (f == 'report.xml' or f == 'photorec.log'):
                continue
            path = os.path.join(root, f)
            out.append((f, hashlib.sha256(open(path, 'rb').read()).hexdigest()))
    return out

rows, worse = [], []
for image, mode in RUNS:
    originals, live = {}, set()
    for line in open(os.path.join(work, 'originals', image + '.tsv')):
        sha, fmt, name, state = line.rstrip('\n').split('\t')
        originals[sha] = (fmt, name)
        if state == 'live':
            live.add(sha)
    # Over the free space, what the file system still lists is not there to be found.
    pictures = {sha for sha, (fmt, _) in originals.items() if fmt in PICTURES}
    if mode == 'free':
        pictures -= live
    got = {}
    for tool in ('norvex', 'photorec'):
        files = recovered(os.path.join(work, '%s.%s.%s' % (image, mode, tool)), tool)
        matched = {sha for _, sha in files if sha in pictures}
        copies = len([1 for _, sha in files if sha in live]) if mode == 'free' else '-'
        unmatched = [(f, sha) for f, sha in files if sha not in originals]
        thumbs = [f for f, _ in unmatched if tool == 'photorec' and f.startswith('t')]
        by_format = collections.Counter(originals[sha][0] for sha in matched)
        dupes = len([1 for _, sha in files if sha in pictures]) - len(matched)
        got[tool] = matched
        rows.append((image, mode, tool, len(pictures), len(matched),
                     ' '.join('%s %d' % (k, by_format[k]) for k in PICTURES if by_format[k]),
                     len(files), len(unmatched) - len(thumbs), len(thumbs), dupes, copies))
    for sha in sorted(got['photorec'] - got['norvex']):
        _, name = originals[sha]
        worse.append('%s, %s: photorec got back %s, norvex did not' % (image, mode, name))
    for sha in sorted(got['norvex'] - got['photorec']):
        print('%s, %s: only norvex got back %s' % (image, mode, originals[sha][1]))
    if len(got['norvex']) < len(got['photorec']):
        worse.append('%s, %s: norvex %d original pictures, photorec %d' % (
            image, mode, len(got['norvex']), len(got['photorec'])))

head = ('image', 'mode', 'tool', 'pictures', 'identical', 'by format', 'files out', 'unmatched', 'thumbnails',
        'duplicates', 'live copies')
table = [head] + [tuple(str(v) for v in r) for r in rows]
widths = [max(len(r[i]) for r in table) for i in range(len(head))]
print()
for r in table:
    print('  '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip())
print()
print('pictures: original JPEG/TIFF/GIF files (in free mode without the ones the card still lists);')
print('identical: of those, recovered byte for byte; unmatched: output files equal to no original')
print('(false positives), photorec\'s embedded thumbnails (t*.jpg) counted apart; duplicates: extra')
print('copies of an original already counted; live copies: in free mode, files equal to a photo the')
print('card still lists.')
for line in worse:
    print(line)
sys.exit(1 if any(': norvex ' in w for w in worse) else 0)
EOF
