// Fuzz target for one MFT record: the input's first byte chooses the cluster size (512 << its low three
// bits), the rest is the record, its length the record size. The record's fix-ups are undone as the
// NTFS session does it, then its attributes are walked twice, once in steps up to each unnamed $DATA
// attribute and once whole, with the content copied from the input itself (a run's clusters are read
// from the input taken as the volume); both walks must copy the same bytes. The lookups the volume
// probe uses (an unnamed attribute, its resident value, its first runs) and the run-list decoder run
// over the same bytes.
//
// tests/fuzz/run_all.sh builds it with libFuzzer (cmake -DNORVEX_FUZZ=ON, clang) and runs it over
// tests/fuzz/mft_record_corpus: records cut out of the NTFS fixtures by tests/fuzz/make_corpora.sh.
// Linked with replay_main.cpp it is a plain program that ctest runs over that corpus.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/io/stream.h"
#include "engine/ntfs/mft_record.h"

namespace {

using namespace norvex;

// Each unnamed $DATA attribute gives at most this much to a target: enough for the clusters of any
// input, small enough that a record of many attributes stays quick.
constexpr std::uint64_t kDataLimit = 64 * 1024;

constexpr std::uint32_t kAttributeTypes[] = {
    kAttributeStandardInformation, kAttributeAttributeList,  kAttributeFileName, kAttributeData,
    kAttributeIndexRoot,           kAttributeIndexAllocation};

// The volume the runs read from: a read-only descriptor of a memory file, as the session's volume is.
platform::VolumeHandle volumeOf(std::span<const std::uint8_t> bytes) {
    static const int writable = memfd_create("mft_record_fuzz", MFD_CLOEXEC);
    static const int readable = [] {
        const std::string path = "/proc/self/fd/" + std::to_string(writable);
        return writable < 0 ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }();
    if (readable < 0 || ftruncate(writable, 0) != 0 ||
        (!bytes.empty() &&
         pwrite(writable, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))) {
        std::abort();
    }
    platform::VolumeHandle volume;
    volume.fd = readable;
    return volume;
}

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkRuns(const std::vector<DataRun>& runs) {
    for (const DataRun& run : runs) {
        if (run.Length == 0 || (!run.Sparse && run.FirstCluster < 0)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 65536 + 1) {
        return 0;
    }
    const std::uint32_t cluster = 512u << (data[0] & 7);
    std::vector<std::uint8_t> record(data + 1, data + size);
    const std::span<const std::uint8_t> bytes(record);

    std::vector<DataRun> runs;
    if (DecodeRunList(bytes, runs)) {
        checkRuns(runs);
    }

    CMFTRecord::ApplyFixup(record, kFixupStride);
    const platform::VolumeHandle volume = volumeOf(bytes);
    CMFTRecord stepped;
    stepped.SetVolume(&volume);
    if (stepped.SetParameters(0, static_cast<std::uint32_t>(record.size()), cluster) != 0) {
        return 0;
    }
    stepped.SetVolumeLength(record.size());
    stepped.SetDataLimit(kDataLimit);
    CMFTRecord whole = stepped;

    MemoryStream steppedData(0);
    std::uint32_t offset = 0;
    if (stepped.BeginParse(bytes, offset) != 0) {
        return 0;
    }
    const std::uint32_t firstAttribute = offset;
    std::size_t steps = 0;
    while (stepped.ParseUntilData(bytes, offset, &steppedData)) {
        if (++steps > record.size()) {
            __builtin_trap();  // every step passes an attribute of at least a header's length
        }
    }
    MemoryStream wholeData(0);
    if (whole.Parse(bytes, &wholeData) != 0 || wholeData.bytes() != steppedData.bytes() ||
        whole.dataCopied() != stepped.dataCopied() || whole.copyError() != stepped.copyError() ||
        whole.name() != stepped.name()) {
        __builtin_trap();
    }
    if (whole.FileNameAttribute().size() > kFileNameKept || whole.name().size() > 255) {
        __builtin_trap();
    }
    whole.parentReference();
    whole.allocatedSize();

    for (const std::uint32_t type : kAttributeTypes) {
        const std::span<const std::uint8_t> attribute =
            CMFTRecord::FindUnnamedAttribute(bytes, firstAttribute, type);
        if (!inside(attribute, bytes)) {
            __builtin_trap();
        }
        std::span<const std::uint8_t> value;
        if (CMFTRecord::ResidentValue(attribute, value) && !inside(value, attribute)) {
            __builtin_trap();
        }
        std::vector<DataRun> first;
        if (CMFTRecord::FirstRuns(attribute, first)) {
            checkRuns(first);
        }
    }
    return 0;
}
