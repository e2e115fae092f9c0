#include "engine/ntfs/ntfs_bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "engine/io/stream.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::size_t kBootSize = 512;
// Clusters per block of the in-use count: 512 bytes of the bitmap.
constexpr std::uint64_t kBlockClusters = 4096;

// Takes the data of $Bitmap and never grows past `cap` bytes: a size the copy asks for beyond it
// leaves the stream as it was, which the copy sees as a failure.
class BitmapStream final : public Stream {
public:
    explicit BitmapStream(std::uint64_t cap) : Cap(cap) {}

    bool Read(void*, std::uint32_t, std::int32_t& done) override {
        done = 0;
        return false;
    }
    bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) override {
        const std::uint64_t left = Position < Bytes.size() ? Bytes.size() - Position : 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
        if (n != 0) {
            std::memcpy(Bytes.data() + Position, buffer, n);
        }
        Position += n;
        done = static_cast<std::int32_t>(n);
        return n == count;
    }
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override {
        const std::int64_t base = origin == 1   ? static_cast<std::int64_t>(Position)
                                  : origin == 2 ? static_cast<std::int64_t>(Bytes.size())
                                                : 0;
        std::int64_t target = 0;
        if (checkedAdd(base, distance, target) && target >= 0) {
            Position = static_cast<std::uint64_t>(target);
        }
        return static_cast<std::int64_t>(Position);
    }
    void SetSize(std::int64_t size) override {
        if (size >= 0 && static_cast<std::uint64_t>(size) <= Cap) {
            Bytes.resize(static_cast<std::size_t>(size));
        }
    }
    std::int64_t GetSize() override { return static_cast<std::int64_t>(Bytes.size()); }

    std::vector<std::uint8_t> Bytes;

private:
    std::uint64_t Cap;
    std::uint64_t Position = 0;
};

// Reads `record.size()` bytes at `offset` (from the handle's start) and undoes the fix-ups.
bool readRecord(const platform::VolumeHandle& volume, std::uint64_t offset,
                std::vector<std::uint8_t>& record) {
    std::size_t done = 0;
    if (!platform::readVolume(volume, offset, record.data(), record.size(), done) || done != record.size()) {
        return false;
    }
    CMFTRecord::ApplyFixup(record, kFixupStride);
    return true;
}

// Where MFT record `index` lies, in bytes from the volume's start, as the runs of the MFT's own data
// place it. False for a record in a hole, split between two runs, or outside the first `clusters`
// clusters.
bool recordPosition(const std::vector<DataRun>& runs, std::uint64_t index, std::uint32_t recordSize,
                    std::uint32_t bytesPerCluster, std::uint64_t clusters, std::uint64_t& position) {
    std::uint64_t offset = 0;
    if (!checkedMul(index, std::uint64_t{recordSize}, offset)) {
        return false;
    }
    for (const DataRun& run : runs) {
        std::uint64_t runBytes = 0;
        if (!checkedMul(run.Length, std::uint64_t{bytesPerCluster}, runBytes)) {
            runBytes = UINT64_MAX;
        }
        if (offset >= runBytes) {
            offset -= runBytes;
            continue;
        }
        const auto first = static_cast<std::uint64_t>(run.FirstCluster);
        if (run.Sparse || runBytes - offset < recordSize || first >= clusters) {
            return false;
        }
        // Inside the volume: first < clusters, so first * bytesPerCluster cannot overflow.
        const std::uint64_t volumeBytes = clusters * bytesPerCluster;
        position = first * bytesPerCluster + offset;
        return position <= volumeBytes && volumeBytes - position >= recordSize;
    }
    return false;
}

bool readAllocation(const platform::VolumeHandle& volume, std::uint64_t base, std::uint64_t volumeBytes,
                    NtfsAllocation& allocation) {
    std::uint8_t sector[kBootSize] = {};
    std::size_t done = 0;
    if (volumeBytes < kBootSize || base > UINT64_MAX - volumeBytes ||
        !platform::readVolume(volume, base, sector, kBootSize, done) || done != kBootSize) {
        return false;
    }
    NtfsBootSector boot;
    if (ParseNtfsBootSector(sector, boot) != kNtfsOk) {
        return false;
    }
    // The clusters the boot sector states, as far as the device holds them.
    std::uint64_t stated = 0;
    if (!checkedMul(boot.TotalSectors, std::uint64_t{boot.BytesPerSector}, stated)) {
        stated = UINT64_MAX;
    }
    const std::uint32_t cluster = boot.BytesPerCluster;
    const std::uint64_t clusters = std::min(stated, volumeBytes) / cluster;
    if (clusters == 0 || boot.MftCluster >= clusters) {
        return false;
    }

    // Record 0 is the MFT's own, at the cluster the boot sector names; its runs place record 6.
    std::vector<std::uint8_t> record(boot.RecordSize);
    const std::uint64_t mftAt = boot.MftCluster * cluster;
    if (clusters * cluster - mftAt < record.size() || !readRecord(volume, base + mftAt, record)) {
        return false;
    }
    CMFTRecord mft;
    mft.SetParameters(base, boot.RecordSize, cluster);
    std::uint32_t firstAttribute = 0;
    std::vector<DataRun> mftRuns;
    if (mft.Parse(record, nullptr) != kNtfsOk || mft.name().rfind(u"$MFT", 0) != 0 ||
        mft.BeginParse(record, firstAttribute) != kNtfsOk ||
        !CMFTRecord::FirstRuns(CMFTRecord::FindUnnamedAttribute(record, firstAttribute, kAttributeData),
                               mftRuns)) {
        return false;
    }
    std::uint64_t bitmapAt = 0;
    if (!recordPosition(mftRuns, kBitmapRecord, boot.RecordSize, cluster, clusters, bitmapAt) ||
        !readRecord(volume, base + bitmapAt, record)) {
        return false;
    }

    // The copy reads only runs inside the clusters the device holds, and no more of the data than
    // the bits of those clusters: the stream can never outgrow the volume, whatever sizes the
    // record states.
    const std::uint64_t needed = clusters / 8 + (clusters % 8 != 0 ? 1 : 0);
    CMFTRecord bitmap;
    bitmap.SetVolume(&volume);
    bitmap.SetParameters(base, boot.RecordSize, cluster);
    bitmap.SetVolumeLength(clusters * cluster);
    bitmap.SetDataLimit(needed);
    std::uint32_t bitmapFirst = 0;
    if (bitmap.BeginParse(record, bitmapFirst) != kNtfsOk) {
        return false;
    }
    // A hole in the bitmap would pass its clusters off as free: no sound volume has one.
    std::vector<DataRun> bitmapRuns;
    if (CMFTRecord::FirstRuns(CMFTRecord::FindUnnamedAttribute(record, bitmapFirst, kAttributeData),
                              bitmapRuns) &&
        std::any_of(bitmapRuns.begin(), bitmapRuns.end(), [](const DataRun& run) { return run.Sparse; })) {
        return false;
    }
    BitmapStream bits(needed);
    if (bitmap.Parse(record, &bits) != kNtfsOk || !bitmap.InUse() || bitmap.isExtension() ||
        bitmap.name() != u"$Bitmap" || bitmap.copyError() != 0) {
        return false;
    }
    // A stated size that the runs cannot hold, or data that goes on in another record, is a damaged
    // record even where the part read would do.
    if (bitmap.DataSize() > bitmap.dataCapacity() || !bitmap.hasFirstDataPart() ||
        bitmap.hasAttributeList() || bitmap.dataCopied() < needed || bits.Bytes.size() < needed) {
        return false;
    }
    allocation.BytesPerCluster = cluster;
    allocation.ClusterCount = clusters;
    allocation.Bits = std::move(bits.Bytes);
    return true;
}

}  // namespace

bool NtfsAllocation::inUse(std::uint64_t cluster) const {
    if (cluster >= ClusterCount || cluster / 8 >= Bits.size()) {
        return true;
    }
    return ((Bits[cluster / 8] >> (cluster % 8)) & 1) != 0;
}

bool ReadNtfsAllocation(const platform::VolumeHandle& volume, std::uint64_t base, std::uint64_t volumeBytes,
                        NtfsAllocation& allocation) {
    allocation = NtfsAllocation{};
    try {
        if (readAllocation(volume, base, volumeBytes, allocation)) {
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    allocation = NtfsAllocation{};
    return false;
}

NtfsClusterUse::NtfsClusterUse(NtfsAllocation allocation) : Allocation(std::move(allocation)) {
    Clusters = std::min<std::uint64_t>(Allocation.ClusterCount, std::uint64_t{Allocation.Bits.size()} * 8);
    const std::uint64_t blocks = Clusters / kBlockClusters + (Clusters % kBlockClusters != 0 ? 1 : 0);
    Blocks.assign(blocks + 1, 0);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::uint64_t first = b * kBlockClusters;
        const bool used = anyInBlock(first, std::min(first + kBlockClusters, Clusters));
        Blocks[b + 1] = Blocks[b] + (used ? 1 : 0);
    }
}

// Clusters [first, end) of one block: whole bytes of the bitmap at once, single bits at the ends.
bool NtfsClusterUse::anyInBlock(std::uint64_t first, std::uint64_t end) const {
    for (; first < end && first % 8 != 0; ++first) {
        if (Allocation.inUse(first)) {
            return true;
        }
    }
    for (; end - first >= 8; first += 8) {
        if (Allocation.Bits[static_cast<std::size_t>(first / 8)] != 0) {
            return true;
        }
    }
    for (; first < end; ++first) {
        if (Allocation.inUse(first)) {
            return true;
        }
    }
    return false;
}

bool NtfsClusterUse::anyInUse(std::uint64_t first, std::uint64_t count) const {
    if (count == 0) {
        return false;
    }
    if (first >= Clusters || count > Clusters - first) {
        return true;
    }
    const std::uint64_t end = first + count;
    const std::uint64_t firstBlock = first / kBlockClusters;
    const std::uint64_t lastBlock = (end - 1) / kBlockClusters;
    if (firstBlock == lastBlock) {
        return anyInBlock(first, end);
    }
    return anyInBlock(first, (firstBlock + 1) * kBlockClusters) ||
           Blocks[lastBlock] != Blocks[firstBlock + 1] || anyInBlock(lastBlock * kBlockClusters, end);
}

std::uint8_t NtfsRecoverability(const NtfsClusterUse& use, std::span<const DataRun> readClusters,
                                bool whole) {
    constexpr std::uint8_t kIntact = 1;
    constexpr std::uint8_t kOverwritten = 3;
    if (!whole) {
        return kOverwritten;
    }
    for (const DataRun& run : readClusters) {
        if (!run.Sparse && use.anyInUse(static_cast<std::uint64_t>(run.FirstCluster), run.Length)) {
            return kOverwritten;
        }
    }
    return kIntact;
}

}  // namespace norvex
