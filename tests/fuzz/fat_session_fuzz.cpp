// Fuzz target for the FAT session: the input is a FAT12, FAT16 or FAT32 volume image (the type comes
// from the boot sector's label, as the engine decides it), searched through the C interface as the
// quick search runs it, after which every found file is described with its names, camera data and
// recoverability and restored into a scratch file. The low three bits of the input's last byte, taken
// inverted, are the search's option bits, so a seed that ends in a zero byte searches with all of
// them. Files larger than kRestoreLimit are described but not restored: a legitimate size of gigabytes
// would only slow the fuzzer down, while damaged chains of any shape stay within the limit.
//
// tests/fuzz/run_all.sh builds it with libFuzzer (cmake -DNORVEX_FUZZ=ON, clang) and runs it over
// tests/fuzz/fat_session_corpus (made by tests/fuzz/make_corpora.sh). Linked with replay_main.cpp it
// is a plain program that ctest runs over that corpus.

#include <cstdint>
#include <span>

#include "tests/fuzz/session_fuzz.h"

namespace {

constexpr std::uint64_t kRestoreLimit = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const norvex::fuzz::MemoryVolume volume("fat_fuzz_volume");
    static const std::u16string output =
        norvex::fuzz::MemoryVolume::pathOf(norvex::fuzz::MemoryVolume::memoryFile("fat_fuzz_output"));
    volume.hold(std::span<const std::uint8_t>(data, size));
    const std::int32_t options = size == 0 ? 7 : (~data[size - 1] & 7);
    norvex::fuzz::searchDescribeRestore(volume, output.c_str(), options, kRestoreLimit);
    return 0;
}
