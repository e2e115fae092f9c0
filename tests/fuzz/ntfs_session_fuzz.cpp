// Fuzz target for the NTFS session: the input is an NTFS volume image, searched through the C
// interface as the quick search runs it (the $MFT copied through its own run list, every record's
// fix-ups, attributes and run lists walked, the folder paths built from the parent references), after
// which every found file is described and restored into a scratch file. The low three bits of the
// input's last byte, taken inverted, are the search's option bits, so a seed that ends in a zero byte
// searches with all of them. Files larger than kRestoreLimit are described but not restored: a
// legitimate size of gigabytes would only slow the fuzzer down, while damaged run lists of any shape
// stay within the limit.
//
// tests/fuzz/run_all.sh builds it with libFuzzer (cmake -DNORVEX_FUZZ=ON, clang) and runs it over
// tests/fuzz/ntfs_session_corpus (made by tests/fuzz/make_corpora.sh): fixture volumes cut after their
// MFT, so the records are all there and most non-resident data is not. Linked with replay_main.cpp it
// is a plain program that ctest runs over that corpus.

#include <cstdint>
#include <span>

#include "tests/fuzz/session_fuzz.h"

namespace {

constexpr std::uint64_t kRestoreLimit = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const norvex::fuzz::MemoryVolume volume("ntfs_fuzz_volume");
    static const std::u16string output =
        norvex::fuzz::MemoryVolume::pathOf(norvex::fuzz::MemoryVolume::memoryFile("ntfs_fuzz_output"));
    volume.hold(std::span<const std::uint8_t>(data, size));
    const std::int32_t options = size == 0 ? 7 : (~data[size - 1] & 7);
    norvex::fuzz::searchDescribeRestore(volume, output.c_str(), options, kRestoreLimit);
    return 0;
}
