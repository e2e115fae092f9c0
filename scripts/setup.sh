#!/usr/bin/env bash
# One set-up for every way in: installs the Debian packages the build and the tests need (only what
# is missing), then configures and builds the normal and the sanitizer trees.
#   scripts/setup.sh            packages + normal build
#   scripts/setup.sh --asan     also the test-only packages and the AddressSanitizer +
#                               UndefinedBehaviorSanitizer build
#   scripts/setup.sh --test-packages   packages + normal build + the test-only packages
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

packages=(
    # build
    build-essential cmake ninja-build pkg-config g++-multilib
    libgtest-dev libgmock-dev libbenchmark-dev
    # engine: picture validation
    libjpeg62-turbo-dev libtiff-dev libgif-dev
    # fixtures and test tools; testdisk and time for the benchmarks
    xz-utils python3 mtools dosfstools exfatprogs sleuthkit testdisk time
    # the wizard program (Qt 6 Widgets) and its tests: fonts it ships, TIFF pictures, NTFS tools
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-translations-l10n libgl-dev fonts-open-sans ntfs-3g util-linux
    # the wizard's FTP upload (Poco's FTP client with TLS) and its passwords in the system keyring
    libpoco-dev qtkeychain-qt6-dev
    # the wizard's disc burning: recorders and writing (libburn), the ISO 9660 image (libisofs)
    libburn-dev libisofs-dev
    # the preview's camera-raw thumbnails
    libraw-dev
    # real images nobody here made
    forensics-samples-vfat forensics-samples-ntfs forensics-samples-exfat forensics-samples-files
)

# Needed only to run the tests and the benchmarks (`make test` passes --asan, `make bench`
# --test-packages): the local FTP server
# with TLS, the certificate it uses, xorriso for the recorded disc images, and curl as the
# benchmark's yardstick. `make run` does without.
test_packages=(
    python3-pyftpdlib python3-openssl openssl curl
    # reads the disc images the burning tests record back
    xorriso
    # heif-enc, for the HEIC and AVIF photos of the camera-format fixtures
    libheif-examples
)
if [ "${1:-}" = "--asan" ] || [ "${1:-}" = "--test-packages" ]; then
    packages+=("${test_packages[@]}")
fi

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

jobs=$(nproc 2>/dev/null || echo 2)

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

configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = "--asan" ]; then
    # The engine, the tool and the wizard with their tests: the wizard holds pointers into engine
    # sessions, which only the sanitizers can prove it lets go of.
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DNORVEX_SANITIZE=ON -DNORVEX_BUILD_BENCH=OFF \
        -DNORVEX_BUILD_APP=ON
fi
