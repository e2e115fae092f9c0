#!/usr/bin/env bash
# Builds the Debian package from the normal tree and checks it as a user would get it:
#   - its control fields (name, version, section, maintainer, the dependencies dpkg-shlibdeps found);
#   - lintian, which must report no error (warnings are printed and allowed);
#   - its layout, unpacked into a temporary folder with dpkg-deb -x: the engine library private to
#     the package, the tool, the wizard with its loader.gif and its fonts (links to fonts-open-sans),
#     the man pages, the copyright and changelog, nothing outside /usr and no development files;
#   - that every library the installed programs link resolves (ldd), the engine library from the
#     unpacked tree and nothing "not found";
#   - both programs' --version from the unpacked tree, without a display, and a deleted file of a
#     small FAT image found and restored whole by the unpacked tool;
#   - the desktop entry (desktop-file-validate) and the icon files it names, at every size.
# The tools come from the test packages (scripts/setup.sh --test-packages). Any failed check makes the
# script exit non-zero after the summary.
#   scripts/package_test.sh               the tree in build/ (configured without tests if it is new)
#   BUILD_DIR=build-xyz scripts/package_test.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

for tool in dpkg-deb lintian desktop-file-validate ldd readelf gzip mkfs.fat mcopy mdel cmp; do
    if ! command -v "$tool" >/dev/null; then
        echo "package_test: $tool is missing (scripts/setup.sh --test-packages installs it)" >&2
        exit 1
    fi
done

# The version the package must carry, read from the project() line rather than from the build.
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
    echo "package_test: no version in the project() line of CMakeLists.txt" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)

passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "ok: $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAILED: $1" >&2
}
# check DESCRIPTION COMMAND...: the command's success is the check.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Build ---------------------------------------------------------------------------------------
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_BUILD_TESTS=OFF \
        -DNORVEX_BUILD_BENCH=OFF
fi
rm -f "$build"/quorvel_*.deb
cmake --build "$build" -j "$jobs" --target package >"$work/package.log" 2>&1 || {
    cat "$work/package.log" >&2
    echo "package_test: the package did not build" >&2
    exit 1
}
deb=$build/quorvel_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    cat "$work/package.log" >&2
    echo "package_test: $deb was not made; the tree holds: $(ls "$build"/*.deb 2>/dev/null)" >&2
    exit 1
fi
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# --- Control fields ------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is quorvel" [ "$(field Package)" = quorvel ]
check "Version is $version" [ "$(field Version)" = "$version" ]
check "Architecture is $arch" [ "$(field Architecture)" = "$arch" ]
check "Section is utils" [ "$(field Section)" = utils ]
check "Maintainer is a name and an address" grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' <<<"$(field Maintainer)"
description=$(field Description)
check "Description has a summary line and a long description" \
    test "$(wc -l <<<"$description")" -ge 3 -a "$(head -n1 <<<"$description" | wc -c)" -le 81
depends=$(field Depends)
echo "Depends: $depends"
# The package names in Depends, without their versions.
declared=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
declares() { [ -n "$1" ] && grep -Fxq "$1" <<<"$declared"; }
check "Depends names libc6" declares libc6
check "Depends names libqt6widgets6" declares libqt6widgets6
# Loaded without being linked.
for pkg in fonts-open-sans qt6-image-formats-plugins qt6-translations-l10n; do
    check "Depends names $pkg" declares "$pkg"
done

# --- lintian -------------------------------------------------------------------------------------
lintian_rc=0
lintian --tag-display-limit 0 --display-info "$deb" >"$work/lintian.out" 2>&1 || lintian_rc=$?
echo "lintian (exit $lintian_rc):"
sed 's/^/    /' "$work/lintian.out"
check "lintian reports no error" sh -c "! grep -q '^E: ' '$work/lintian.out'"
check "lintian ran to the end" [ "$lintian_rc" -eq 0 ]

# --- Layout --------------------------------------------------------------------------------------
tree=$work/root
dpkg-deb -x "$deb" "$tree"
dpkg-deb -c "$deb" >"$work/contents"
check "every path is below /usr" sh -c "! awk '{print \$6}' '$work/contents' | grep -Ev '^\./(usr(/.*)?)?$'"
check "no headers, static libraries or development links" \
    sh -c "! awk '{print \$6}' '$work/contents' | grep -E '(\.h|\.a|/libnorvex\.so)$'"
private=$tree/usr/lib/quorvel
library=$private/lib/libnorvex.so.$version
soname=libnorvex.so.${version%%.*}
check "the engine library is private to the package" [ -f "$library" ]
check "$soname links to it" [ "$(readlink "$private/lib/$soname")" = "libnorvex.so.$version" ]
check "the package runs no maintainer script (a private library needs no ldconfig)" \
    sh -c "! dpkg-deb --ctrl-tarfile '$deb' | tar -t | grep -Eq '(preinst|postinst|prerm|postrm|triggers)$'"
check "nothing of the package in the system's library folders" \
    sh -c "! find '$tree' -path '*/lib/*-linux-gnu/*' | grep -q ."
check "the tool is /usr/bin/norvex" [ -f "$tree/usr/bin/norvex" -a -x "$tree/usr/bin/norvex" ]
check "the wizard is in its own folder" [ -f "$private/quorvel" -a -x "$private/quorvel" ]
check "/usr/bin/quorvel is a relative link to it" \
    [ "$(readlink "$tree/usr/bin/quorvel")" = ../lib/quorvel/quorvel -a "$tree/usr/bin/quorvel" -ef "$private/quorvel" ]
check "loader.gif is beside the wizard" sh -c "head -c 6 '$private/loader.gif' | grep -q '^GIF89a'"

# The fonts: the ones the build puts beside the wizard, as relative links into fonts-open-sans.
fonts=$(cd "$build/app/Data/Fonts" && ls || true)
check "the build tree names the wizard's fonts" [ -n "$fonts" ]
check "Data/Fonts holds links for exactly those fonts" [ "$(cd "$private/Data/Fonts" 2>/dev/null && ls)" = "$fonts" ]
for font in $fonts; do
    link=$private/Data/Fonts/$font
    target=$(readlink "$link" || true)
    resolved=$(realpath -ms "/usr/lib/quorvel/Data/Fonts/$target")
    check "Data/Fonts/$font is a relative link to /usr/share/fonts/truetype/open-sans/$font" \
        [ -L "$link" -a "${target#/}" = "$target" -a "$resolved" = "/usr/share/fonts/truetype/open-sans/$font" ]
    check "fonts-open-sans provides $resolved" sh -c "dpkg -S '$resolved' | grep -q '^fonts-open-sans:'"
done

check "norvex(1) is a compressed man page" sh -c "gzip -dc '$tree/usr/share/man/man1/norvex.1.gz' | grep -q '^\.TH NORVEX 1'"
check "quorvel(1) is a compressed man page" sh -c "gzip -dc '$tree/usr/share/man/man1/quorvel.1.gz' | grep -q '^\.TH QUORVEL 1'"
check "the copyright file is there" grep -q '^Copyright: ' "$tree/usr/share/doc/quorvel/copyright"
check "the changelog's last entry is version $version" \
    sh -c "gzip -dc '$tree/usr/share/doc/quorvel/changelog.gz' | head -n1 | grep -q '^quorvel ($version) '"

# Stripped: no symbol table or debug information in what the package ships.
for elf in "$tree/usr/bin/norvex" "$private/quorvel" "$library"; do
    check "${elf#"$tree"} is stripped" sh -c "! readelf -S '$elf' | grep -Eq '\.(symtab|debug_info)'"
done

# --- Libraries -----------------------------------------------------------------------------------
check "norvex links the engine library" sh -c "readelf -d '$tree/usr/bin/norvex' | grep -q '(NEEDED).*\[$soname\]'"
check "norvex looks for the engine library beside itself only" \
    [ "$(readelf -d "$tree/usr/bin/norvex" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')" = '$ORIGIN/../lib/quorvel/lib' ]
check "quorvel looks for the engine library beside itself only" \
    [ "$(readelf -d "$private/quorvel" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')" = '$ORIGIN/lib' ]
# The private library's links resolve through the programs' RUNPATH, or else LD_LIBRARY_PATH.
for elf in "$tree/usr/bin/norvex" "$private/quorvel" "$library"; do
    name=${elf#"$tree"}
    env -i LD_LIBRARY_PATH="$private/lib" ldd "$elf" >"$work/ldd" 2>&1 || true
    check "every library of $name resolves (LD_LIBRARY_PATH=the unpacked /usr/lib/quorvel/lib)" \
        sh -c "! grep -q 'not found' '$work/ldd' && grep -q '=> /' '$work/ldd'"
    env -i ldd "$elf" >"$work/ldd.plain" 2>&1 || true
    check "every library of $name resolves without LD_LIBRARY_PATH" sh -c "! grep -q 'not found' '$work/ldd.plain'"
    # A program that links the engine library gets the package's own, not one installed elsewhere.
    if readelf -d "$elf" | grep -q "(NEEDED).*\[$soname\]"; then
        found=$(awk -v so="$soname" '$1 == so && $2 == "=>" {print $3}' "$work/ldd.plain")
        check "$name takes $soname from the unpacked package (${found:-not found})" \
            [ -n "$found" -a "$(realpath -e "$found" 2>/dev/null)" = "$(realpath -e "$library")" ]
    fi
done

# dpkg-shlibdeps declared the package of every library the programs and the engine link directly.
# The dynamic loader itself is listed by ldd with its path alone.
for elf in "$tree/usr/bin/norvex" "$private/quorvel" "$library"; do
    env -i ldd "$elf" >"$work/ldd.plain" 2>&1 || true
    for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ "$needed" = "$soname" ] && continue
        path=$(awk -v so="$needed" '$1 == so && $2 == "=>" {print $3} $1 ~ ("/" so "$") {print $1}' "$work/ldd.plain")
        owner=""
        [ -n "$path" ] && for candidate in "$path" "$(realpath -e "$path" 2>/dev/null)" "${path#/usr}" "/usr$path"; do
            [ -n "$candidate" ] || continue
            owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
        done
        check "Depends names ${owner:-the package}, which provides $needed of ${elf#"$tree"}" declares "$owner"
    done
done

# --- The programs, run from the unpacked tree ----------------------------------------------------
out=$(env -i PATH=/usr/bin:/bin HOME="$work" "$tree/usr/bin/norvex" --version 2>&1) && rc=0 || rc=$?
check "norvex --version prints 'norvex $version' (got '$out', exit $rc)" [ "$rc" -eq 0 -a "$out" = "norvex $version" ]
out=$(env -i PATH=/usr/bin:/bin HOME="$work" "$tree/usr/bin/quorvel" --version 2>&1) && rc=0 || rc=$?
check "quorvel --version prints 'quorvel $version' without a display (got '$out', exit $rc)" \
    [ "$rc" -eq 0 -a "$out" = "quorvel $version" ]

# A photo written to a small FAT volume and deleted: the unpacked tool lists it and restores it whole.
image=$work/card.img
head -c 150000 /dev/urandom >"$work/holiday_photo.jpg"
truncate -s 16M "$image"
mkfs.fat -F 16 -n CARD "$image" >/dev/null
mcopy -i "$image" "$work/holiday_photo.jpg" ::/holiday_photo.jpg
mdel -i "$image" ::/holiday_photo.jpg
env -i PATH=/usr/bin:/bin HOME="$work" "$tree/usr/bin/norvex" list "$image" >"$work/list.out" 2>&1 && rc=0 || rc=$?
check "the unpacked norvex lists the deleted photo" \
    sh -c "[ $rc -eq 0 ] && awk -F'\t' '\$4 == 150000 && \$2 ~ /oliday_photo\\.jpg\$/' '$work/list.out' | grep -q ."
env -i PATH=/usr/bin:/bin HOME="$work" "$tree/usr/bin/norvex" restore "$image" "$work/restored" >"$work/restore.out" 2>&1 &&
    rc=0 || rc=$?
restored=$(find "$work/restored" -type f -name '*oliday_photo.jpg' 2>/dev/null | head -n1 || true)
check "the unpacked norvex restores it byte for byte" \
    sh -c "[ $rc -eq 0 ] && [ -n '$restored' ] && cmp -s '$restored' '$work/holiday_photo.jpg'"

# --- Desktop entry and icons ---------------------------------------------------------------------
desktop=$tree/usr/share/applications/quorvel.desktop
check "the desktop entry is installed" [ -f "$desktop" ]
check "desktop-file-validate accepts it" desktop-file-validate "$desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "it starts quorvel, which the package holds" sh -c "[ '$(entry Exec)' = quorvel ] && [ -e '$tree/usr/bin/quorvel' ]"
check "it is in the Utility and System menus" [ "$(entry Categories)" = "Utility;System;" ]
check "its name and comment have Russian forms" \
    sh -c "[ -n '$(entry 'Name\[ru\]')' ] && LC_ALL=C grep -q '^Comment\[ru\]=.*[^ -~]' '$desktop'"
icon=$(entry Icon)
check "its icon is named (Icon=$icon)" [ "$icon" = quorvel ]
check "the scalable icon is there" \
    sh -c "grep -q '<svg' '$tree/usr/share/icons/hicolor/scalable/apps/$icon.svg'"
for size in 16 32 48 64 128 256; do
    png=$tree/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    # The PNG header: the signature, then the IHDR chunk with width and height as 32-bit big-endian.
    dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
        awk '{print ($1*16777216 + $2*65536 + $3*256 + $4) "x" ($5*16777216 + $6*65536 + $7*256 + $8)}' || true)
    check "the ${size}x${size} icon is a ${size}x${size} PNG (got '$dims')" \
        sh -c "head -c 8 '$png' | od -An -tx1 | tr -d ' \n' | grep -q '^89504e470d0a1a0a$' && [ '$dims' = '${size}x${size}' ]"
done

echo "package_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
