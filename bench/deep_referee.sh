#!/usr/bin/env bash
# Full analysis against a referee: `norvex restore --deep` and photorec (Debian package testdisk), each
# in batch mode on the same two images, and how many of the original pictures each gets back
# byte-identical. Files that match no original are counted too.
#
#   bench/deep_referee.sh [--keep DIR]
#
# Images:
#   formatted-card  tests/fixtures/deep/formatted-card.img.xz (the quick-formatted FAT32 card);
#                   originals: the files of its manifest
#   forensics-vfat  the FAT32 partition at 1 MiB of /usr/share/forensics-samples/fs.vfat.xz (Debian
#                   package forensics-samples-vfat); originals: every file of original-files/
# Pictures are the JPEG, TIFF and GIF originals; photorec is limited to those three formats.
# photorec also writes the thumbnails it finds inside JPEGs as t*.jpg: they match no original file
# and are counted apart from the other unmatched files.
#
# Exits 1 when norvex gets back fewer original pictures than photorec on either image.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
norvex=${NORVEX:-$repo/build/cli/norvex}
forensics=/usr/share/forensics-samples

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

# originals/<image>.tsv: sha256, format (jpg, tif, gif, gif87a, or anything else), name.
mkdir -p "$work/originals"
xz -dc "$repo/tests/fixtures/deep/formatted-card.img.xz" >"$work/formatted-card.img"
awk -F'\t' 'NR > 1 { print $3 "\t" $4 "\t" $1 }' "$repo/tests/fixtures/deep/formatted-card.manifest.tsv" \
    >"$work/originals/formatted-card.tsv"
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
            print('%s\t%s\t%s' % (hashlib.sha256(data).hexdigest(), ext, os.path.relpath(path, top)))
EOF

# run IMAGE_NAME NORVEX_VOLUME PHOTOREC_IMAGE PHOTOREC_PARTITION
run() {
    local name=$1 volume=$2 image=$3 partition=$4
    rm -rf "$work/$name.norvex" "$work/$name.photorec"
    mkdir -p "$work/$name.photorec"
    "$norvex" restore --deep "$volume" "$work/$name.norvex" >/dev/null
    # Batch mode: the partition, paranoid checks, only JPEG, TIFF and GIF, the whole space (free and
    # used), then the search. photorec numbers its output folders recup.1, recup.2, ...
    (cd "$work/$name.photorec" &&
        photorec /log /d "$work/$name.photorec/recup" /cmd "$image" \
            "$partition,options,paranoid,fileopt,everything,disable,jpg,enable,tif,enable,gif,enable,wholespace,search" \
            >/dev/null 2>&1) || { echo "photorec failed on $name (log: $work/$name.photorec/photorec.log)" >&2; exit 1; }
}

run formatted-card "$work/formatted-card.img" "$work/formatted-card.img" partition_none
run forensics-vfat "$work/fs.vfat@1048576" "$work/fs.vfat" partition_i386,1

python3 - "$work" <<'EOF'
import collections, hashlib, os, sys
work = sys.argv[1]
PICTURES = ('jpg', 'tif', 'gif', 'gif87a')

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
for image in ('formatted-card', 'forensics-vfat'):
    originals = {}
    for line in open(os.path.join(work, 'originals', image + '.tsv')):
        sha, fmt, name = line.rstrip('\n').split('\t')
        originals[sha] = (fmt, name)
    pictures = {sha for sha, (fmt, _) in originals.items() if fmt in PICTURES}
    got = {}
    for tool in ('norvex', 'photorec'):
        files = recovered(os.path.join(work, image + '.' + tool), tool)
        matched = {sha for _, sha in files if sha in pictures}
        unmatched = [(f, sha) for f, sha in files if sha not in originals]
        thumbs = [f for f, _ in unmatched if tool == 'photorec' and f.startswith('t')]
        by_format = collections.Counter(originals[sha][0] for sha in matched)
        dupes = len([1 for _, sha in files if sha in pictures]) - len(matched)
        got[tool] = matched
        rows.append((image, tool, len(pictures), len(matched),
                     ' '.join('%s %d' % (k, by_format[k]) for k in PICTURES if by_format[k]),
                     len(files), len(unmatched) - len(thumbs), len(thumbs), dupes))
    for sha in sorted(got['photorec'] - got['norvex']):
        fmt, name = originals[sha]
        why = ' (GIF87a has no scan signature: left out by design)' if fmt == 'gif87a' else ''
        worse.append('%s: photorec got back %s, norvex did not%s' % (image, name, why))
    for sha in sorted(got['norvex'] - got['photorec']):
        print('%s: only norvex got back %s' % (image, originals[sha][1]))
    if len(got['norvex']) < len(got['photorec']):
        worse.append('%s: norvex %d original pictures, photorec %d' % (image, len(got['norvex']), len(got['photorec'])))

head = ('image', 'tool', 'pictures', 'identical', 'by format', 'files out', 'unmatched', 'thumbnails', 'duplicates')
table = [head] + [tuple(str(v) for v in r) for r in rows]
widths = [max(len(r[i]) for r in table) for i in range(len(head))]
print()
for r in table:
    print('  '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip())
print()
print('pictures: original JPEG/TIFF/GIF files; identical: of those, recovered byte for byte;')
print('unmatched: output files equal to no original (false positives), photorec\'s embedded')
print('thumbnails (t*.jpg) counted apart; duplicates: extra copies of an original already counted.')
for line in worse:
    print(line)
sys.exit(1 if any(': norvex ' in w for w in worse) else 0)
EOF
