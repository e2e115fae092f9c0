#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/io/found_file.h"
#include "engine/io/stream.h"
#include "engine/ntfs/mft_record.h"
#include "engine/platform/page_buffer.h"
#include "engine/platform/volume_file.h"

namespace norvex {

class MFTRecordReader;

inline constexpr std::uint64_t kRootDirectoryRecord = 5;
inline constexpr std::uint64_t kBitmapRecord = 6;
// Records 0 to 15 belong to the file system itself; files, deleted ones included, live from 16 on.
inline constexpr std::uint64_t kFirstFileRecord = 16;

// What the boot sector of an NTFS volume says about its layout.
struct NtfsBootSector {
    std::uint32_t BytesPerSector = 0;
    std::uint32_t BytesPerCluster = 0;
    std::uint32_t RecordSize = 0;
    std::uint64_t TotalSectors = 0;  // as stated: the device may hold fewer
    std::uint64_t MftCluster = 0;    // as stated: not checked against the volume
};

// Checks the boot sector and decodes its layout: kNtfsNotNtfs when it does not say "NTFS",
// kNtfsBadRecord for a sector or cluster size or a record size code no volume can have.
std::uint32_t ParseNtfsBootSector(std::span<const std::uint8_t> sector, NtfsBootSector& boot);

// What one MFT record says about its file.
struct NtfsFileInfo {
    std::u16string Name;
    std::u16string Path;  // folders below the root, backslash-separated, without the file's own name
    std::uint64_t CreationTime = 0;
    std::uint64_t ModificationTime = 0;
    std::uint64_t MftChangeTime = 0;
    std::uint64_t AccessTime = 0;
    std::uint32_t Flags = 0;
    std::uint64_t AllocatedClusters = 0;
    std::uint64_t DataSize = 0;
    bool IsDeleted = false;
    bool IsExtension = false;  // an extension record: part of another record's file
    // Where the data lies: the clusters it is read from, and whether the record holds all of it
    // (CMFTRecord::readClusters, holdsData).
    std::vector<DataRun> DataClusters;
    bool HoldsData = true;
};

struct DirectoryEntry {
    std::uint64_t Parent = 0;  // parent record reference
    std::u16string Name;
};

// An NTFS volume: checks the boot sector, holds a copy of the whole MFT and hands out single
// records with their fix-ups applied. Operations answer 0 or an error code (engine/ntfs/ntfs_errors.h).
class CNTFSDrive {
public:
    CNTFSDrive();
    virtual ~CNTFSDrive();
    CNTFSDrive(const CNTFSDrive&) = delete;
    CNTFSDrive& operator=(const CNTFSDrive&) = delete;

    void SetVolume(const platform::VolumeHandle* volume) { Volume = volume; }
    void SetGeometry(std::uint32_t startSector, std::uint32_t sectorSize);

    std::uint32_t Open();
    std::uint32_t LoadMft(std::uint64_t firstCluster);

    // Record `record` read from the MFT copy, repaired and parsed (with a target: its unnamed data
    // appended to it).
    std::uint32_t ReadRecord(std::uint64_t record, CMFTRecord& parsed, Stream* target);
    std::uint32_t ReadFileInfo(std::uint64_t record, NtfsFileInfo& info);
    // The same without the path: what the search needs to decide whether a record is listed at all.
    std::uint32_t ReadFileInfoWithoutPath(std::uint64_t record, NtfsFileInfo& info, std::uint64_t& parent);
    // The folder path above a record whose parent reference is `parent`.
    std::u16string BuildPath(std::uint64_t parent);

    // The runs of the unnamed $DATA attribute of record `record` that starts its data: kNtfsBadRecord
    // when the data is resident, starts in another record, or its run list is malformed.
    std::uint32_t DataRuns(std::uint64_t record, std::vector<DataRun>& runs);
    // A stream over the unnamed data of MFT record `record`; null when it cannot be read.
    std::unique_ptr<MFTRecordReader> OpenDataReader(std::uint32_t record);
    // Copies the unnamed data of MFT record `record` into `target`. Besides the record's own errors,
    // fails when a cluster could not be read or the data came out shorter than its size.
    std::uint32_t RestoreData(std::uint32_t record, Stream& target);

    bool isOpen() const { return IsOpen; }
    std::uint32_t bytesPerCluster() const { return BytesPerCluster; }
    std::uint32_t recordSize() const { return RecordSize; }
    std::uint64_t recordCount() const { return RecordSize != 0 ? MftSize / RecordSize : 0; }
    std::uint64_t volumeLength() const { return VolumeLength; }
    // Where the device or image ends when that is before the end of the MFT (bytes from the device's
    // start); 0 when the whole MFT was read.
    std::uint64_t imageEnd() const { return ImageEnd; }
    const std::map<std::uint64_t, DirectoryEntry>& directoryCache() const { return DirectoryCache; }

private:
    std::uint64_t partitionOffset() const { return std::uint64_t{StartSector} * SectorSize; }
    void Prepare(CMFTRecord& record) const;
    // Copies record `record` from the MFT copy into RecordBuffer and applies its fix-ups.
    std::uint32_t FetchRecord(std::uint64_t record);
    void Describe(CMFTRecord& parsed, NtfsFileInfo& info) const;
    const DirectoryEntry* LookUpDirectory(std::uint64_t record);

    const platform::VolumeHandle* Volume = nullptr;
    std::uint32_t StartSector = 0;
    bool IsOpen = false;
    std::uint32_t BytesPerCluster = 0;
    std::uint32_t SectorSize = 512;
    std::map<std::uint64_t, DirectoryEntry> DirectoryCache;
    // Records already known not to be readable directories, so a path does not parse them again.
    std::unordered_set<std::uint64_t> NotDirectories;
    platform::PageBuffer MftData;  // the whole unnamed data of record 0: every MFT record
    std::size_t MftSize = 0;
    std::size_t MftFilled = 0;  // bytes of the copy that were read from the volume
    std::uint64_t ImageEnd = 0;
    std::vector<std::uint8_t> RecordBuffer;
    std::uint32_t RecordSize = 0;
    std::uint64_t VolumeLength = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace norvex
