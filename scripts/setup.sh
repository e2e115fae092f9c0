#!/usr/bin/env bash
# One set-up for every way in: installs the Debian packages that are missing, then configures and
# builds the normal tree (and, for the tests, the sanitizer tree).
#   scripts/setup.sh                   the program's packages; the normal build without the tests and
#                                      the benchmarks (`make run`, `make build`)
#   scripts/setup.sh --test-packages   also the test and fixture packages; the normal build with the
#                                      tests and the benchmarks (`make bench`)
#   scripts/setup.sh --asan            as --test-packages, and the AddressSanitizer +
#                                      UndefinedBehaviorSanitizer build (`make test`)
#   scripts/setup.sh --pictures        also the tools that make disk images (`make pictures`)
#   scripts/setup.sh --package         also the tools that make the Debian package (`make package`)
# The options can be combined. BUILD_DIR names the normal tree (default build), JOBS the number of
# parallel build jobs (default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# The program: what builds the engine, the tool and the wizard, and what the wizard loads as it runs.
packages=(
    # build
    build-essential cmake ninja-build pkg-config
    # engine: picture validation
    libjpeg62-turbo-dev libtiff-dev libgif-dev
    # the wizard program (Qt 6 Widgets): TIFF and other pictures, Qt's dialogs in Russian, and the
    # fonts the build puts beside it
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-translations-l10n libgl-dev fonts-open-sans
    # the wizard's FTP upload (Poco's FTP client with TLS) and its passwords in the system keyring
    libpoco-dev qtkeychain-qt6-dev
    # the wizard's disc burning: recorders and writing (libburn), the ISO 9660 image (libisofs)
    libburn-dev libisofs-dev
    # the preview's camera-raw thumbnails
    libraw-dev
)

# The tools that make FAT, exFAT and NTFS disk images: the fixtures, the tests, the benchmarks and
# the pictures of the pages (scripts/render_pages.sh) use them.
image_tools=(mtools dosfstools exfatprogs ntfs-3g)

# Making the Debian package: the icon's fixed sizes are rendered from its SVG, and CPack's look for
# the linked libraries (dpkg-shlibdeps, from build-essential's dpkg-dev) sorts the files with file.
package_tools=(librsvg2-bin file)

# Needed only to run the tests and the benchmarks (`make test` passes --asan, `make bench`
# --test-packages). `make run` does without.
test_packages=(
    "${image_tools[@]}" "${package_tools[@]}"
    # GoogleTest; the benchmark library; the 32-bit compiler of the C header's layout check
    libgtest-dev libgmock-dev libbenchmark-dev g++-multilib
    # fixtures and test tools: compressed images, the fixture scripts, loop devices, and The Sleuth
    # Kit: fls and istat as a second reader of the exFAT and NTFS images, tsk_recover as the quick
    # search's referee on the camera cards
    xz-utils python3 util-linux sleuthkit
    # photorec (testdisk) as the full analysis' referee, in the camera-card test and the benchmarks,
    # and time
    testdisk time
    # real images nobody here made
    forensics-samples-vfat forensics-samples-ntfs forensics-samples-exfat forensics-samples-files
    # the local FTP server with TLS, the certificate it uses, and curl as the benchmark's yardstick
    python3-pyftpdlib python3-openssl openssl curl
    # reads the disc images the burning tests record back
    xorriso
    # the tests' own failing card: a FUSE file that fails reads, slows down or vanishes
    fuse3 python3-pyfuse3 python3-trio
    # heif-enc, for the HEIC and AVIF photos of the camera-format fixtures
    libheif-examples
    # the layout check of every source (scripts/check_format.sh)
    clang-format-14
    # the package check (scripts/package_test.sh): lintian and the desktop entry's validator
    lintian desktop-file-utils
    # the wizard's read access through udisks2: a message bus and udisksd of the test's own
    # (tests/app/udisks_bus.sh), with dbus-send to wait for them
    udisks2 dbus dbus-daemon dbus-bin
    # a FUSE driver whose mounts name no source, as a restore folder the wizard must refuse
    # (tests/app/same_disk_test.cpp; ntfs-3g, the other one, is among the image tools)
    fusefat
)

tests=OFF
asan=0
for option in "$@"; do
    case "$option" in
        --asan) asan=1; tests=ON; packages+=("${test_packages[@]}") ;;
        --test-packages) tests=ON; packages+=("${test_packages[@]}") ;;
        --pictures) packages+=("${image_tools[@]}") ;;
        --package) packages+=("${package_tools[@]}") ;;
        *) echo "setup: unknown option '$option' (see the head of $0)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    if [ "$(id -u)" != 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build_dir=${BUILD_DIR:-build}

configure_and_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@"
    elif [ $# -gt 0 ]; then
        # Options added since the tree was made take effect too.
        cmake -S . -B "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" -j "$jobs"
}

# The tests and the benchmarks are named on every path, so `make run` (without them) and `make test`
# (with them) can share the tree: each configures it as it needs.
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_BUILD_TESTS=$tests \
    -DNORVEX_BUILD_BENCH=$tests
if ((asan)); then
    # The engine, the tool and the wizard with their tests: the wizard holds pointers into engine
    # sessions, which only the sanitizers can prove it lets go of.
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DNORVEX_SANITIZE=ON -DNORVEX_BUILD_TESTS=ON \
        -DNORVEX_BUILD_BENCH=OFF -DNORVEX_BUILD_APP=ON
fi
