#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/fat/cluster_use_map.h"
#include "engine/fat/fat_chain.h"
#include "engine/include/norvex_ext.h"
#include "engine/io/extent_map.h"
#include "engine/io/stream.h"
#include "engine/io/undeleter.h"
#include "engine/io/volume_geometry.h"
#include "engine/io/volume_reader.h"
#include "engine/platform/page_buffer.h"
#include "engine/platform/volume_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

class DirectoryClusters;

// The geometry of a virtual volume of `bytes` bytes with the clusters of `geometry`, numbered from 2 at
// position 0.
VolumeGeometry ReadingGeometry(const VolumeGeometry& geometry, std::uint64_t bytes);

// The file the plug-ins recognise at the start of `reading` (a map of the volume, with clusters of
// `geometry`), as a scan of it would find it; nothing when they recognise none.
std::optional<FoundFile> FileAtStartOf(const platform::VolumeHandle& volume, std::uint64_t partitionOffset,
                                       const VolumeGeometry& geometry,
                                       std::shared_ptr<const ExtentMap> reading);

// The session of a FAT directory walk, and the session in which a signature scan runs, on any volume
// or device.
class CNorvex final : public IUndeleter {
public:
    explicit CNorvex(std::int32_t options);
    ~CNorvex() override;

    int GetFileSystemKind() const override { return 0; }
    int GetFoundFilesCount() const override;
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(std::uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(std::uint32_t index, std::u16string_view destination) override;

    // Opens the volume read-only and reads its boot sector and first FAT.
    bool OpenVolume(std::u16string_view volumePath, std::uint32_t cacheSize);
    bool ReadBootArea(std::uint64_t partitionOffset, std::uint32_t sectorSize, std::uint32_t cacheSize,
                      std::uint64_t sectorCount);
    // The walk of the directory tree that collects the deleted entries.
    void SearchDeletedFiles();

    // Signature scan of a volume or device, and of a partition that an earlier scan found. Both answer
    // true whenever the scan ran, also when the host stopped it.
    // With `freeSpaceOnly`, only the clusters the file system leaves free are scanned when its
    // allocation can be read.
    bool ScanVolume(std::u16string_view volumePath, ScanCallback callback, std::uintptr_t userData,
                    std::uint32_t bufferSize, bool freeSpaceOnly = false);
    bool ScanPartition(const CNorvex& parent, std::uint32_t index, ScanCallback callback,
                       std::uintptr_t userData, std::uint32_t bufferSize);
    // Opens a FAT partition that `parent` found, for a directory walk; false (with the last error set
    // to ERROR_INVALID_PARAMETER for a bad index or a partition that is not FAT) otherwise.
    bool OpenPartition(const CNorvex& parent, std::uint32_t index);

    bool isFat() const { return Geometry.has_value() && Geometry->isFat(); }
    const VolumeGeometry* geometry() const { return Geometry ? &*Geometry : nullptr; }
    std::int32_t options() const { return Options; }
    BusyFlag& busyFlag() { return Busy; }
    const std::vector<FoundFile>& foundFiles() const { return Found; }
    const ClusterUseMap& clusterUseMap() const { return UseMap; }
    std::span<const std::uint8_t> fatCopy() const { return {FatCopy.data(), FatCopy.size()}; }
    // Start and first cluster of a found file, resolving the first cluster if needed; false for an
    // index out of range.
    bool GetFileClusters(std::uint32_t index, std::uint32_t& startCluster, std::uint32_t& firstCluster);
    // The guessed first letter of a deleted short name (0 for none); false for an index out of range.
    bool GetGuessedInitial(std::uint32_t index, char& initial) const;

    // The first cluster to read a file from, given the cluster its entry names and its extension.
    // `unresolved` is set when the entry may have lost the high word of its first cluster and no
    // cluster the volume holds in full starts with a signature of the type: the stored start is
    // answered then.
    std::uint32_t ResolveFirstCluster(std::uint32_t startCluster, std::string_view extension,
                                      bool* unresolved = nullptr);

    // What the session had to allow for in a volume that does not hold what its boot sector says.
    enum VolumeNote : std::uint32_t {
        kNoteClaimsMore = NORVEX_VOLUME_NOTE_CLAIMS_MORE,
        kNoteFatCut = NORVEX_VOLUME_NOTE_FAT_CUT,
        kNoteRawGeometry = NORVEX_VOLUME_NOTE_RAW_GEOMETRY,
        kNoteFreeSpace = NORVEX_VOLUME_NOTE_FREE_SPACE
    };
    std::uint32_t volumeNotes() const { return Notes; }
    std::uint64_t claimedBytes() const { return ClaimedBytes; }
    std::uint64_t volumeBytes() const { return VolumeBytes; }

    // The volume's own cluster (FAT numbering, or 512-byte units of a device) of a cluster of the
    // session's geometry; the same number unless the scan went over the free space only.
    std::uint32_t RealCluster(std::uint32_t cluster) const;

private:
    bool Scan(ScanCallback callback, std::uintptr_t userData, std::uint32_t bufferSize);
    // Makes the session's geometry and reader those of a virtual volume of the free clusters when the
    // volume's allocation can be read; false (nothing changed) otherwise.
    bool AdoptFreeSpace();
    // The FAT that found files' data is read through: none once the session reads a virtual volume.
    const FreeClusterIndex* dataIndex() const { return ScanMap ? nullptr : FreeIndex.get(); }
    std::span<const std::uint8_t> dataFat() const {
        return ScanMap ? std::span<const std::uint8_t>{} : fatCopy();
    }
    // After a scan: pictures whose first clusters the scan met but could not take whole, put together
    // again where the clusters of other files interrupt them. `listed`: the files the volume's
    // directories list, at the session's clusters.
    struct ListedFile {
        std::uint32_t Start = 0;
        std::uint64_t Length = 0;
        bool Live = false;
    };
    void RepairSplitPictures(const std::vector<std::uint32_t>& candidates,
                             const std::vector<ListedFile>& listed);
    // After the walk: the files of deleted folders the walk could not reach, from their first
    // clusters among the free ones. `entered`: the first clusters and paths of the folders the walk
    // went through.
    void FindOrphans(const std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderPath>>>& entered);
    // After a scan of a FAT volume: names and folders for the carved files from the directory clusters
    // the scan met, and the files those list that the carver did not find.
    // `walked`: the deleted entries of the volume's live folders.
    void NameFromDirectories(DirectoryClusters& directories, const std::vector<FoundFile>& walked);
    bool IsFreeRealCluster(std::uint32_t cluster) const;
    // The session's cluster of a volume's cluster; kEndMarker when the scan did not go over it.
    std::uint32_t ScanClusterOf(std::uint32_t realCluster) const;
    // How a deleted file's data is read: over the free clusters, unless reading straight on gives a
    // file its format accepts where the other reading does not.
    FreedReading ChooseReading(const FoundFile& file, std::uint64_t length);
    // The absolute offset of the partition whose boot sector a found record of this session points to.
    bool PartitionOffsetOf(std::uint32_t index, std::uint64_t& offset) const;
    bool AttachPartition(const CNorvex& parent, std::uint32_t index, std::uint32_t cacheSize);
    void ResolveFirstClusterOf(FoundFile& file);
    // A stream over a found file's data, for its camera data.
    std::unique_ptr<Stream> OpenFileData(FoundFile& file);
    void ComputeRecoverabilityOf(FoundFile& file);

    std::int32_t Options;
    BusyFlag Busy;
    platform::VolumeHandle Volume;
    std::uint64_t PartitionOffset = 0;
    std::optional<VolumeGeometry> Geometry;
    std::unique_ptr<VolumeReader> Reader;
    platform::PageBuffer FatCopy;
    ClusterUseMap UseMap;
    std::vector<FoundFile> Found;
    // A scan takes a volume whose FAT boot sector cannot be trusted as raw sectors; a walk refuses it.
    bool RawWhenUnsound = false;
    std::uint32_t Notes = 0;
    std::uint64_t ClaimedBytes = 0;
    std::uint64_t VolumeBytes = 0;
    // A scan over the free space: the map of the virtual volume the session's geometry describes, and
    // the geometry of the real volume behind it.
    std::shared_ptr<const ExtentMap> ScanMap;
    // The free clusters of the FAT, for readings that pass over the clusters in use.
    std::unique_ptr<FreeClusterIndex> FreeIndex;
    std::optional<VolumeGeometry> RealGeometry;
};

}  // namespace norvex
