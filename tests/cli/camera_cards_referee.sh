#!/usr/bin/env bash
# The camera cards of tests/fixtures/cards (made by tests/fixtures/make_camera_cards.sh), restored by
# norvex and by two referees, The Sleuth Kit's tsk_recover and photorec, each scored against the
# card's manifest: how many of the photos that count come back byte for byte.
#
#   bash tests/cli/camera_cards_referee.sh NORVEX
#
# The photos that count are the ones whose data is still on the card and that the card no longer
# lists: deleted photos marked intact, and on the formatted card every photo formatted away. Runs:
#   tsk_recover                         deleted files only (its default)
#   photorec free / whole               batch mode, JPEG only, the free space / the whole card
#   norvex restore                      the quick search
#   norvex restore --deep --free-only   the full analysis over the clusters the file system leaves free
#   norvex restore --deep               the full analysis over every cluster
# Checks:
#   fragmented, reused: the quick search gets back at least as many as tsk_recover; the full
#     analysis over free space at least as many as photorec over free space, and nothing that is a
#     copy of a photo the card still lists;
#   formatted: at least 90 % of the formatted photos come back under their own folder path and name
#     (OUT/DCIM/100CANON/IMG_0001.JPG), from --deep and from --deep --free-only;
#   reused: the photos of the folder deleted whole come back from --deep with their names (see the
#     comment at that check for what is asked);
#   /usr/share/forensics-samples/fs.vfat.xz: the deleted files The Sleuth Kit finds only as orphans
#     come back from --deep with their own names and bytes.
# Exits 1 when a check fails or a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cards=$repo/tests/fixtures/cards
forensics=/usr/share/forensics-samples
norvex=${1:-}

fail() {
    echo "camera_cards_referee: $*" >&2
    exit 1
}

[[ -n $norvex ]] || fail "usage: $0 PATH-TO-NORVEX"
[[ -x $norvex ]] || fail "not an executable: $norvex"
need() {
    command -v "$1" >/dev/null || fail "missing: $1 (apt-get install $2)"
}
need xz xz-utils
need python3 python3
need tsk_recover sleuthkit
need fls sleuthkit
need photorec testdisk
[[ -r $forensics/fs.vfat.xz ]] || fail "missing: $forensics/fs.vfat.xz (apt-get install forensics-samples-vfat)"
for card in fragmented formatted reused; do
    [[ -r $cards/$card.img.xz && -r $cards/$card.manifest.tsv ]] ||
        fail "missing: $cards/$card.img.xz or its manifest (tests/fixtures/make_camera_cards.sh makes them)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/runs.tsv"

# run CARD TOOL FOLDER COMMAND...: one restore into FOLDER; its exit status goes into runs.tsv and
# what it printed into FOLDER.log beside it. A failing run is scored like any other: what it wrote
# is all it gets.
run() {
    local card=$1 tool=$2 folder=$3 rc=0
    shift 3
    "$@" >"$folder.log" 2>&1 || rc=$?
    printf '%s\t%s\t%s\t%s\n' "$card" "$tool" "$folder" "$rc" >>"$work/runs.tsv"
}

# photorec CARD MODE FOLDER: batch mode over the whole image as one volume (photorec finds the FAT
# itself), paranoid checks, JPEG only, MODE freespace or wholespace. It numbers its output folders
# FOLDER/recup.1, recup.2, ... and leaves its log and report.xml in FOLDER.
photorec_run() {
    local image=$1 mode=$2 folder=$3
    mkdir -p "$folder"
    (cd "$folder" && photorec /log /d "$folder/recup" /cmd "$image" \
        "partition_none,options,paranoid,fileopt,everything,disable,jpg,enable,$mode,search")
}

for card in fragmented formatted reused; do
    image=$work/$card.img
    xz -dc "$cards/$card.img.xz" >"$image"
    out=$work/$card
    mkdir -p "$out"
    run "$card" 'tsk_recover' "$out/tsk" tsk_recover "$image" "$out/tsk"
    run "$card" 'photorec free' "$out/photorec-free" photorec_run "$image" freespace "$out/photorec-free"
    run "$card" 'photorec whole' "$out/photorec-whole" photorec_run "$image" wholespace "$out/photorec-whole"
    run "$card" 'norvex restore' "$out/quick" "$norvex" restore "$image" "$out/quick"
    run "$card" 'norvex restore --deep --free-only' "$out/free" \
        "$norvex" restore --deep --free-only "$image" "$out/free"
    run "$card" 'norvex restore --deep' "$out/deep" "$norvex" restore --deep "$image" "$out/deep"
done

# The forensics sample: a FAT32 partition 1 MiB into the image, with the files it was made from.
xz -dc "$forensics/fs.vfat.xz" >"$work/fs.vfat"
run vfat 'tsk_recover' "$work/vfat-tsk" tsk_recover -o 2048 "$work/fs.vfat" "$work/vfat-tsk"
run vfat 'norvex restore --deep' "$work/vfat-deep" "$norvex" restore --deep "$work/fs.vfat@1048576" \
    "$work/vfat-deep"

python3 - "$work" "$cards" "$forensics/original-files" <<'EOF'
import hashlib, os, sys

work, cards, originals_dir = sys.argv[1:4]
failures = []
passed = 0


def sha(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def outputs(folder):
    """(path relative to folder, sha256) of every file a run wrote; photorec's own log and report
    are not results."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for f in sorted(files):
            if f in ('photorec.log', 'report.xml'):
                continue
            path = os.path.join(root, f)
            found.append((os.path.relpath(path, folder), sha(path)))
    return found


def same_but_first(a, b):
    """A deleted short entry keeps every character of its name but the first, which the deletion
    mark took: IMG_0007.JPG is found as _MG_0007.JPG or еMG_0007.JPG."""
    return len(a) == len(b) and a[1:] == b[1:]


runs = {}
for line in open(os.path.join(work, 'runs.tsv'), encoding='utf-8'):
    card, tool, folder, rc = line.rstrip('\n').split('\t')
    runs.setdefault(card, []).append((tool, folder, int(rc)))


def show_table(head, rows):
    table = [head] + [tuple(str(v) for v in r) for r in rows]
    widths = [max(len(r[i]) for r in table) for i in range(len(head))]
    for r in table:
        print('  ' + '  '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip())


def names(paths):
    return ', '.join(sorted(p.rpartition('\\')[2] for p in paths)) or '-'


# The folder of the reused card that was deleted whole (make_camera_cards.sh).
DELETED_FOLDER = {'reused': '\\DCIM\\101CANON\\'}

for card in ('fragmented', 'formatted', 'reused'):
    rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(cards, card + '.manifest.tsv'))][1:]
    photos = {path: (digest, state, intact) for path, size, digest, state, intact in rows}
    counted = {p for p, (_, state, intact) in photos.items() if state != 'live' and intact == 'yes'}
    by_sha = {}
    for p in counted:
        by_sha.setdefault(photos[p][0], []).append(p)
    live = {photos[p][0]: p for p, (_, state, _) in photos.items() if state == 'live'}

    got = {}
    table = []
    for tool, folder, rc in runs[card]:
        files = outputs(folder)
        exact = {p for _, digest in files for p in by_sha.get(digest, [])}
        copies = [rel for rel, digest in files if digest in live]
        at = dict(files)
        # Under its own path: OUT/DCIM/100CANON/IMG_0001.JPG for \DCIM\100CANON\IMG_0001.JPG.
        placed = {p for p in exact if at.get(p.lstrip('\\').replace('\\', '/')) == photos[p][0]}
        # With its name, in any folder: the deleted folder's own name is lost on the reused card.
        named = {p for p in exact
                 if any(digest == photos[p][0] and same_but_first(os.path.basename(rel), p.rpartition('\\')[2])
                        for rel, digest in files)}
        other = len(files) - len(copies) - len(exact)
        got[tool] = dict(exact=exact, copies=copies, placed=placed, named=named, rc=rc, folder=folder)
        table.append((tool, len(exact), len(copies), other, len(placed), len(named), rc))
        if tool.startswith('norvex') and rc == 2:
            first = open(folder + '.log', encoding='utf-8', errors='replace').readline().strip()
            failures.append('%s: `%s` refused its arguments: %s' % (card, tool, first))
        if not tool.startswith('norvex') and rc != 0:
            failures.append('%s: %s failed (exit %d); see %s.log' % (card, tool, rc, folder))

    print()
    print('%s: %d photos, %d that count (%s), %d live' % (
        card, len(photos), len(counted), 'formatted away or deleted with their data intact', len(live)))
    show_table(('tool', 'exact', 'live copies', 'other files', 'own path', 'own name', 'exit'), table)

    def check(ok, text):
        global passed
        print('  %s %s' % ('ok:  ' if ok else 'FAIL:', text))
        if ok:
            passed += 1
        else:
            failures.append('%s: %s' % (card, text))

    # On the formatted card the quick search finds the old folders among the free clusters, and the
    # free space is the whole card: the same comparisons hold there.
    if card in ('fragmented', 'formatted', 'reused'):
        quick, tsk = got['norvex restore'], got['tsk_recover']
        check(len(quick['exact']) >= len(tsk['exact']),
              'quick search restored %d deleted photos byte-exact, tsk_recover %d (only tsk_recover: %s)' % (
                  len(quick['exact']), len(tsk['exact']), names(tsk['exact'] - quick['exact'])))
        free, ref = got['norvex restore --deep --free-only'], got['photorec free']
        check(len(free['exact']) >= len(ref['exact']),
              'full analysis over free space restored %d byte-exact, photorec over free space %d '
              '(only photorec: %s)' % (len(free['exact']), len(ref['exact']), names(ref['exact'] - free['exact'])))
        check(not free['copies'],
              'full analysis over free space wrote no copy of a live photo (copies: %s)' % (
                  ', '.join(sorted(free['copies'])) or '-'))

    if card == 'formatted':
        formatted = {p for p, (_, state, _) in photos.items() if state == 'formatted'}
        # Photos deleted before the format lost the first letter of their names then; only the
        # formatted ones can come back under their own names.
        for tool in ('norvex restore --deep', 'norvex restore --deep --free-only'):
            placed = got[tool]['placed'] & formatted
            check(len(placed) * 10 >= len(formatted) * 9,
                  '`%s`: %d of %d formatted photos under their own folder and name, 90 %% needed '
                  '(missing: %s)' % (tool, len(placed), len(formatted), names(formatted - placed)))

    if card == 'reused':
        folder = DELETED_FOLDER[card]
        mine = {p for p in counted if p.startswith(folder)}
        # A photo of the deleted folder can come back from a full analysis with its name only when
        # both halves survive: its data, whole where a scan finds it, and its entry in the old
        # directory cluster that no folder names any more. photorec over the whole card shows the
        # first (it carves without names), tsk_recover the second (it reads the orphaned entries,
        # names them by all but their first letter, and restores their data from them). What both
        # get is the least a full analysis that names its finds from old directory clusters must
        # get. The folder's own name is gone (DCIM\102CANON took its entry), so the name is asked
        # for, not the folder, and the first letter may differ as it does for every deleted entry.
        carved = got['photorec whole']['exact'] & mine
        entries = got['tsk_recover']['named'] & mine
        achievable = carved & entries
        deep = got['norvex restore --deep']['named'] & mine
        print('  %s: %d photos with their data intact; carved whole by photorec: %d; entry and data '
              'read back by tsk_recover: %d; both: %d' % (folder, len(mine), len(carved), len(entries),
                                                          len(achievable)))
        check(len(achievable) > 0, 'the card still shows photos of the deleted folder that can come back '
              'named (rebuild it with make_camera_cards.sh)')
        check(len(deep) >= len(achievable),
              '`norvex restore --deep` gave back %d photos of %s byte-exact with their names, at least %d '
              'needed (missing: %s)' % (len(deep), folder, len(achievable), names(achievable - deep)))

# The forensics sample: deleted files whose entries The Sleuth Kit finds only under $OrphanFiles
# (their folder's chain is gone, so no walk from the root reaches them).
originals = {}
for root, _, files in os.walk(originals_dir):
    for f in files:
        path = os.path.join(root, f)
        if os.path.getsize(path):
            originals.setdefault(sha(path), os.path.relpath(path, originals_dir))
tsk = outputs(os.path.join(work, 'vfat-tsk'))
elsewhere = {digest for rel, digest in tsk if not rel.startswith('$OrphanFiles/')}
orphans = sorted((originals[digest], rel) for rel, digest in tsk
                 if rel.startswith('$OrphanFiles/') and digest in originals and digest not in elsewhere)
deep_files = outputs(os.path.join(work, 'vfat-deep'))
print()
print('forensics-samples fs.vfat: files tsk_recover restores only as orphans: %s' % (
    ', '.join('%s (as %s)' % o for o in orphans) or '-'))
if not orphans:
    failures.append('fs.vfat: tsk_recover found no orphaned original file; the sample changed?')
for original, as_orphan in orphans:
    digest = sha(os.path.join(originals_dir, original))
    base = os.path.basename(original)
    where = [rel for rel, d in deep_files if d == digest and os.path.basename(rel) == base]
    same_bytes = [rel for rel, d in deep_files if d == digest]
    ok = bool(where)
    print('  %s %s: %s' % ('ok:  ' if ok else 'FAIL:', original,
                           'restored as ' + ', '.join(where) if ok
                           else 'its bytes came back as %s' % (', '.join(same_bytes) or 'nothing')))
    if ok:
        passed += 1
    else:
        failures.append('fs.vfat: `norvex restore --deep` did not give back %s under its name' % original)

print()
for f in failures:
    print('FAIL ' + f)
print('camera cards: %d checks passed, %d failed' % (passed, len(failures)))
sys.exit(1 if failures else 0)
EOF
