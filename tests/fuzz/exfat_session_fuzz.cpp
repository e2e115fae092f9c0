// Fuzz target for the exFAT session: the input is a volume image, searched through the C interface as
// the wizard's quick search runs it (every option bit), after which every found file is described
// with its names, camera data and recoverability and restored into a scratch file. An input whose
// size is a multiple of 8 is also scanned, which takes the full analysis over the exFAT heap.
//
// Random bytes almost never carry the boot region's checksum, so the target writes the right one over
// the input's sector 11 first; an input whose last byte is odd keeps its own, and the refusal is
// fuzzed as well.
//
// tests/fuzz/run_all.sh builds it with libFuzzer (cmake -DNORVEX_FUZZ=ON, clang) and runs it over
// tests/fuzz/exfat_corpus.
// Linked with replay_main.cpp it is a plain program that runs every file of the folders it is given
// once; ctest runs it over tests/fuzz/exfat_corpus.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/exfat/exfat_boot.h"
#include "engine/include/norvex.h"
#include "tests/fuzz/session_fuzz.h"

namespace {

// Writes the boot region checksum the input's own sector size asks for.
void fixChecksum(std::vector<std::uint8_t>& volume) {
    const std::uint32_t sector = norvex::ExfatSectorSize(volume);
    if (sector == 0 || volume.size() < 12 * std::size_t{sector}) {
        return;
    }
    const std::uint32_t sum = norvex::ExfatBootChecksum(volume, sector);
    for (std::size_t at = 11 * std::size_t{sector}; at < 12 * std::size_t{sector}; at += 4) {
        for (int i = 0; i < 4; ++i) {
            volume[at + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
    }
}

std::uint8_t keepAll(const void*, const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uintptr_t) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const norvex::fuzz::MemoryVolume volume("exfat_fuzz_volume");
    static const std::u16string output =
        norvex::fuzz::MemoryVolume::pathOf(norvex::fuzz::MemoryVolume::memoryFile("exfat_fuzz_output"));
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size == 0 || (data[size - 1] & 1) == 0) {
        fixChecksum(bytes);
    }
    volume.hold(bytes);
    norvex::fuzz::searchDescribeRestore(volume, output.c_str(), 7, UINT64_MAX);
    if (size % 8 == 0) {
        NorvexSession scan = FindErasedFilesScan(volume.path(), &keepAll, 0, 65536);
        if (scan != nullptr) {
            CloseErasedFiles(scan);
        }
    }
    return 0;
}
