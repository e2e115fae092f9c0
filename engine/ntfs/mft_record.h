#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/io/stream.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// The update-sequence stride is 512 bytes whatever the device's sector size: a 4096-byte record on
// a 4K-sector disk still carries eight fix-up words.
inline constexpr std::uint32_t kFixupStride = 512;

inline constexpr std::uint32_t kAttributeStandardInformation = 0x10;
inline constexpr std::uint32_t kAttributeAttributeList = 0x20;
inline constexpr std::uint32_t kAttributeFileName = 0x30;
inline constexpr std::uint32_t kAttributeData = 0x80;
inline constexpr std::uint32_t kAttributeIndexRoot = 0x90;
inline constexpr std::uint32_t kAttributeIndexAllocation = 0xA0;
inline constexpr std::uint32_t kAttributeEnd = 0xFFFFFFFF;

inline constexpr std::uint8_t kNameSpaceWin32 = 1;
inline constexpr std::uint32_t kFileNameDirectoryFlag = 0x10000000;

inline constexpr std::size_t kStandardInformationKept = 40;
inline constexpr std::size_t kFileNameKept = 1090;

// One run of a non-resident attribute, in clusters. A run without an offset field is a hole: it
// has no clusters on the disk and reads as zeros.
struct DataRun {
    std::uint64_t Length = 0;
    std::int64_t FirstCluster = 0;
    bool Sparse = false;
};

// Decodes a run list. Each run starts with a header byte: low nibble the size of the length field,
// high nibble the size of the offset field; a 0 header (or the end of the bytes) ends the list. The
// offset is signed and relative to the previous run's first cluster. False for a malformed list: a
// field wider than 8 bytes, a field running past the end, a run of 0 clusters, or a first cluster
// that leaves 0 … 2^63.
bool DecodeRunList(std::span<const std::uint8_t> bytes, std::vector<DataRun>& runs);

// How many runs from the first can be believed: the count before the first run that claims a
// cluster an earlier run already claimed, or a cluster at or past `volumeClusters`. Holes claim
// none. A file whose data needs a run past that count is damaged.
std::size_t SoundRunCount(const std::vector<DataRun>& runs, std::uint64_t volumeClusters);

// One MFT record: checks it, reads the attributes the engine needs and copies the content of its
// unnamed $DATA attributes into a stream. Every field is checked against the record before use.
class CMFTRecord {
public:
    virtual ~CMFTRecord() = default;

    void SetVolume(const platform::VolumeHandle* volume) { Volume = volume; }
    // 0, or 87 when the record size or the cluster size is 0 or odd.
    std::uint32_t SetParameters(std::uint64_t partitionOffset, std::uint32_t recordSize,
                                std::uint32_t bytesPerCluster);
    // Non-resident data is read only below this many bytes from the partition start.
    void SetVolumeLength(std::uint64_t bytes) { VolumeLength = bytes; }
    // At most this many bytes of each unnamed $DATA attribute go to a target stream.
    void SetDataLimit(std::uint64_t bytes) { DataLimit = bytes; }

    // Puts back the last two bytes of each `stride`-byte block from the update-sequence array, where
    // they hold the update-sequence number. A block whose end does not hold it (a torn write) is left
    // as read.
    static void ApplyFixup(std::span<std::uint8_t> record, std::uint32_t stride);

    // Reads the whole record; with a target, the content of every unnamed $DATA attribute is
    // appended to it. 87 for a record that is too short or does not begin with "FILE". Failures while
    // copying content end the walk and show in copyError(), not in the result.
    std::uint32_t Parse(std::span<const std::uint8_t> record, Stream* target);

    // The same walk in steps: BeginParse checks the header and gives the first attribute's offset;
    // ParseUntilData walks from `offset` and returns true just after an unnamed $DATA attribute was
    // handled (its content appended to the target), false when the walk has ended.
    std::uint32_t BeginParse(std::span<const std::uint8_t> record, std::uint32_t& offset);
    bool ParseUntilData(std::span<const std::uint8_t> record, std::uint32_t& offset, Stream* target);

    // Lookups for readers that want one attribute of a record whose fix-up is undone, walking from
    // `firstAttribute` (as BeginParse gives it) with the same checks as the walk. The first unnamed
    // attribute of `type`, header included; empty when the record has none.
    static std::span<const std::uint8_t> FindUnnamedAttribute(std::span<const std::uint8_t> record,
                                                              std::uint32_t firstAttribute,
                                                              std::uint32_t type);
    // The value of a resident attribute so found; false for a non-resident one or a value that
    // leaves the attribute.
    static bool ResidentValue(std::span<const std::uint8_t> attribute, std::span<const std::uint8_t>& value);
    // The runs of a non-resident attribute so found that holds the start of its data (lowest VCN 0);
    // false otherwise, or for a malformed run list.
    static bool FirstRuns(std::span<const std::uint8_t> attribute, std::vector<DataRun>& runs);

    bool InUse() const { return InUseFlag; }
    // An extension record holds attributes of the file whose record it names as its base; it is not
    // a file of its own.
    bool isExtension() const { return (BaseReference & 0x0000FFFFFFFFFFFFull) != 0; }
    // The size the unnamed data's attributes state.
    std::uint64_t DataSize() const { return DataSizeTotal; }
    // What the unnamed data can really hold: resident content, and the sound runs of non-resident
    // attributes (see SoundRunCount). A size stated beyond it is not believed.
    std::uint64_t dataCapacity() const { return DataCapacityTotal; }
    const std::array<std::uint8_t, kStandardInformationKept>& StandardInformation() const {
        return StandardInfo;
    }
    std::span<const std::uint8_t> FileNameAttribute() const { return {FileName.data(), FileNameLength}; }

    bool hasFileName() const { return FileNameLength != 0; }
    std::uint64_t parentReference() const;
    std::uint64_t allocatedSize() const;
    std::uint32_t fileNameFlags() const;
    std::uint8_t nameSpace() const;
    // The kept name, cut at its stated length, at the end of the kept bytes and at a NUL character.
    std::u16string name() const;

    bool hasAttributeList() const { return AttributeList; }
    // An unnamed $DATA attribute that starts the data (resident, or non-resident from cluster 0).
    bool hasFirstDataPart() const { return FirstDataPart; }
    // The first failure while copying content to a target: a system error of a read, or one of the
    // NTFS codes for a bad run, a run past the volume, or a target that could not take the data.
    std::uint32_t copyError() const { return CopyError; }
    // Bytes of unnamed data the target received: clusters read, and holes.
    std::uint64_t dataCopied() const { return DataCopied; }
    // Where on the volume (bytes from its start, partition offset included) a read came back short
    // because the device or image ends there; 0 when none did.
    std::uint64_t shortReadAt() const { return ShortReadAt; }
    // The clusters the unnamed data is read from, in the order a copy reads them: the sound runs of
    // its non-resident attributes as far as each attribute's stated size reaches, holes left out.
    // Decoded by the walk itself, with or without a target.
    const std::vector<DataRun>& readClusters() const { return ReadClusters; }
    std::vector<DataRun> takeReadClusters() { return std::move(ReadClusters); }
    // Whether the record holds all of the unnamed data it states: false when a resident value leaves
    // its attribute, when the data needs a run that leaves the volume, claims a cluster twice or does
    // not decode, or when the data starts or goes on in an extension record.
    bool holdsData() const { return HoldsData && (FirstDataPart || !AttributeList); }

    std::uint32_t recordSize() const { return RecordSize; }
    std::uint32_t bytesPerCluster() const { return BytesPerCluster; }

private:
    struct Attribute {
        std::uint32_t Type = 0;
        std::uint32_t Length = 0;
        bool NonResident = false;
        std::uint8_t NameLength = 0;
        std::span<const std::uint8_t> Bytes;  // the whole attribute, header included
    };

    void Reset();
    static bool AttributeAt(std::span<const std::uint8_t> record, std::uint32_t offset, Attribute& out);
    static bool ResidentContent(const Attribute& attribute, std::span<const std::uint8_t>& content);
    // Appends an attribute's content to the target; false when it failed (CopyError says why).
    bool CopyContent(const Attribute& attribute, Stream& target);
    bool CopyNonResident(const Attribute& attribute, Stream& target);
    // Bytes the sound runs of a non-resident attribute hold (0 for a malformed run list); adds the
    // clusters a copy of its first `stated` bytes reads to ReadClusters.
    std::uint64_t KeepSoundRuns(const Attribute& attribute, std::uint64_t stated);
    bool Fail(std::uint32_t error);

    const platform::VolumeHandle* Volume = nullptr;
    std::uint32_t RecordSize = 0;
    std::uint32_t BytesPerCluster = 0;
    std::uint64_t PartitionOffset = 0;
    std::uint64_t VolumeLength = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t DataLimit = std::numeric_limits<std::uint64_t>::max();

    std::array<std::uint8_t, kStandardInformationKept> StandardInfo{};
    std::array<std::uint8_t, kFileNameKept> FileName{};
    std::size_t FileNameLength = 0;
    std::uint64_t DataSizeTotal = 0;
    std::uint64_t DataCapacityTotal = 0;
    std::uint64_t BaseReference = 0;
    std::uint64_t ShortReadAt = 0;
    bool InUseFlag = false;
    bool AttributeList = false;
    bool FirstDataPart = false;
    bool Stopped = false;
    bool HoldsData = true;
    std::vector<DataRun> ReadClusters;
    std::uint32_t CopyError = 0;
    std::uint64_t DataCopied = 0;
};

}  // namespace norvex
