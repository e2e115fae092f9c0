/*
 * Parses NTFS MFT file records and copies a file's unnamed data stream out of the volume.
 * SetParameters must succeed first, since BeginParse refuses a record while RecordSize is 0.
 * BeginParse resets the per-record state and reads the header. ParseUntilData then walks the
 * attributes from the offset BeginParse leaves: it keeps the standard information and a file name,
 * sums the data sizes, and returns after each unnamed $DATA so the caller can resume. Run lists
 * are decoded and then cut at the first run that leaves the volume or reuses a cluster, both
 * before sizes are believed and before clusters are copied.
 */
#include "engine/ntfs/mft_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/last_error.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// Record header.
constexpr std::size_t kRecordUsaOffset = 4;
// These are byte offsets inside the record header. The record itself begins with the four
// signature bytes that BeginParse checks.
constexpr std::size_t kRecordUsaCount = 6;
constexpr std::size_t kRecordFirstAttribute = 20;
constexpr std::size_t kRecordFlags = 22;
constexpr std::size_t kRecordBaseReference = 32;
constexpr std::uint16_t kRecordInUse = 0x0001;

// Attribute header.
constexpr std::size_t kAttrLength = 4;
constexpr std::size_t kAttrNonResident = 8;
constexpr std::size_t kAttrNameLength = 9;
constexpr std::size_t kAttrContentLength = 16;  // resident
constexpr std::size_t kAttrContentOffset = 20;  // resident
constexpr std::size_t kAttrLowestVcn = 16;      // non-resident
constexpr std::size_t kAttrRunOffset = 32;
constexpr std::size_t kAttrAllocatedSize = 40;
constexpr std::size_t kAttrRealSize = 48;
// These are the smallest lengths a resident and a non-resident attribute header can have.
// AttributeAt rejects shorter attributes before any field past those lengths is read.
constexpr std::uint32_t kResidentHeader = 24;
constexpr std::uint32_t kNonResidentHeader = 64;

// $FILE_NAME content.
constexpr std::size_t kNameParent = 0;
// These are offsets into the kept $FILE_NAME content. The UTF-16 text starts at kNameText, and its
// length in characters is the byte at kNameLength.
constexpr std::size_t kNameAllocatedSize = 40;
constexpr std::size_t kNameFlags = 56;
constexpr std::size_t kNameLength = 64;
constexpr std::size_t kNameSpace = 65;
constexpr std::size_t kNameText = 66;

// Clusters are read in pieces of up to this many bytes, never across a run's end.
constexpr std::uint64_t kCopyPiece = 1024 * 1024;

}  // namespace

// Each run begins with a header byte: its low nibble is the byte count of the run length and its
// high nibble that of the cluster delta. For example, 0x21 0x10 0x00 0x04 gives a 16-cluster run
// starting 1024 clusters after the previous run's start. A zero header or the end of the bytes
// ends the list successfully. A bad size, a zero length, a truncated run, or a start that
// overflows or goes negative fails it.
bool DecodeRunList(std::span<const std::uint8_t> bytes, std::vector<DataRun>& runs) {
    runs.clear();
    std::int64_t previous = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::uint8_t header = bytes[pos];
        if (header == 0) {
            return true;
        }
        unsigned lengthSize = header & 0x0F;
        unsigned offsetSize = header >> 4;
        if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8) {
            return false;
        }
        // pos is below size, so this subtraction cannot wrap. It checks that both fields lie
        // inside the bytes.
        if (bytes.size() - pos - 1 < lengthSize + offsetSize) {
            return false;
        }
        ++pos;
        const std::uint64_t length = readUN(bytes, pos, lengthSize, ByteOrder::Little);
        pos += lengthSize;
        if (length == 0) {
            return false;
        }
        DataRun run;
        run.Length = length;
        // A run with no delta is sparse, and the previous start stays unchanged for the next
        // delta.
        if (offsetSize == 0) {
            run.Sparse = true;
        } else {
            // A signed distance from the previous run's first cluster.
            const std::int64_t delta = readSN(bytes, pos, offsetSize, ByteOrder::Little);
            if (!checkedAdd(previous, delta, previous) || previous < 0) {
                return false;
            }
            run.FirstCluster = previous;
        }
        pos += offsetSize;
        runs.push_back(run);
    }
    return true;
}

// Returns the index of the first non-sparse run that reaches past volumeClusters or shares a
// cluster with an earlier non-sparse run, or runs.size() when there is none.
std::size_t SoundRunCount(const std::vector<DataRun>& runs, std::uint64_t volumeClusters) {
    // Most files have a handful of runs: each is compared with those before it, with no allocation
    // (the search asks this of every record's data). Longer lists keep their claimed clusters as
    // [first, end) intervals keyed by first, which never overlap each other.
    constexpr std::size_t kFewRuns = 16;
    const bool few = runs.size() <= kFewRuns;
    std::map<std::uint64_t, std::uint64_t> claimed;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const DataRun& run = runs[i];
        if (run.Sparse) {
            continue;
        }
        const auto first = static_cast<std::uint64_t>(run.FirstCluster);
        // The test is written as a subtraction so that first + Length cannot overflow.
        if (first >= volumeClusters || run.Length > volumeClusters - first) {
            return i;
        }
        const std::uint64_t end = first + run.Length;
        if (few) {
            for (std::size_t j = 0; j < i; ++j) {
                const auto earlier = static_cast<std::uint64_t>(runs[j].FirstCluster);
                if (!runs[j].Sparse && earlier < end && first < earlier + runs[j].Length) {
                    return i;
                }
            }
            continue;
        }
        // upper_bound finds the first interval that starts after first; it overlaps if it starts
        // before end. The interval before it starts at or before first, and it overlaps if it ends
        // past first. With {10: 20} claimed, a run from 15 to 18, or one that also starts at 10,
        // is caught by the second test.
        auto next = claimed.upper_bound(first);
        if ((next != claimed.end() && next->first < end) ||
            (next != claimed.begin() && std::prev(next)->second > first)) {
            return i;
        }
        claimed.emplace(first, end);
    }
    return runs.size();
}

std::uint32_t CMFTRecord::SetParameters(std::uint64_t partitionOffset, std::uint32_t recordSize,
                                        std::uint32_t bytesPerCluster) {
    // Zero or odd sizes are rejected, and the earlier parameters stay in place.
    if (recordSize == 0 || recordSize % 2 != 0 || bytesPerCluster == 0 || bytesPerCluster % 2 != 0) {
        return kNtfsBadRecord;
    }
    PartitionOffset = partitionOffset;
    RecordSize = recordSize;
    BytesPerCluster = bytesPerCluster;
    return kNtfsOk;
}

// Undoes the update sequence. The array's first word is the sequence number, and entry i holds the
// real last two bytes of the i-th stride-sized block. Those two bytes are restored only when they
// still equal the sequence number; a block where they differ stays as read, and no error is
// reported.
void CMFTRecord::ApplyFixup(std::span<std::uint8_t> record, std::uint32_t stride) {
    const std::size_t size = record.size();
    const std::uint16_t usaOffset = readLe16(record, kRecordUsaOffset);
    const std::uint16_t count = readLe16(record, kRecordUsaCount);
    if (count < 2 || stride < 2 || size < 2) {
        return;
    }
    // An array that does not lie inside the record cannot be applied; the bytes stay as read.
    if (std::size_t{usaOffset} + 2 * std::size_t{count} > size) {
        return;
    }
    // Only the entries of blocks inside the record are used. They are copied first: on a damaged
    // record the array may overlap the words it repairs.
    const std::size_t used = std::min<std::size_t>(count, size / stride + 1);
    // Up to 130 entries fit in this stack array; more go to the heap.
    std::array<std::uint8_t, 2 * 130> small;
    std::vector<std::uint8_t> large;
    std::uint8_t* usa = small.data();
    if (used > small.size() / 2) {
        large.resize(2 * used);
        usa = large.data();
    }
    std::memcpy(usa, record.data() + usaOffset, 2 * used);
    const std::uint16_t sequence = readLe16(std::span<const std::uint8_t>(usa, 2 * used), 0);
    for (std::size_t i = 1; i < used; ++i) {
        // This is the last word of block i: 510 and then 1022 for 512-byte strides.
        std::uint64_t pos = std::uint64_t{stride} * i - 2;
        if (pos > size - 2) {
            break;
        }
        if (readLe16(record, pos) == sequence) {
            record[pos] = usa[2 * i];
            record[pos + 1] = usa[2 * i + 1];
        }
    }
}

void CMFTRecord::Reset() {
    StandardInfo.fill(0);
    FileName.fill(0);
    FileNameLength = 0;
    DataSizeTotal = 0;
    DataCapacityTotal = 0;
    BaseReference = 0;
    ShortReadAt = 0;
    InUseFlag = false;
    AttributeList = false;
    FirstDataPart = false;
    Stopped = false;
    // HoldsData starts true. Only a data attribute whose runs or content cannot cover its size
    // clears it.
    HoldsData = true;
    ReadClusters.clear();
    CopyError = 0;
    DataCopied = 0;
}

std::uint32_t CMFTRecord::BeginParse(std::span<const std::uint8_t> record, std::uint32_t& offset) {
    Reset();
    offset = 0;
    // The state is already reset, so a refused record leaves nothing of an earlier one behind.
    if (RecordSize == 0 || record.size() < RecordSize || !bytesEqual(record, 0, "FILE", 4)) {
        return kNtfsBadRecord;
    }
    InUseFlag = (readLe16(record, kRecordFlags) & kRecordInUse) != 0;
    BaseReference = readLe64(record, kRecordBaseReference);
    // The first attribute's offset is taken as it stands; AttributeAt bounds every step of the
    // walk.
    offset = readLe16(record, kRecordFirstAttribute);
    return kNtfsOk;
}

std::uint32_t CMFTRecord::Parse(std::span<const std::uint8_t> record, Stream* target) {
    std::uint32_t offset = 0;
    std::uint32_t result = BeginParse(record, offset);
    if (result != kNtfsOk) {
        return result;
    }
    // Each true means one unnamed $DATA attribute is done. A copy failure leaves its code in
    // CopyError while Parse still answers kNtfsOk.
    while (ParseUntilData(record, offset, target)) {
    }
    return kNtfsOk;
}

bool CMFTRecord::AttributeAt(std::span<const std::uint8_t> record, std::uint32_t offset, Attribute& out) {
    const std::size_t size = record.size();
    // Comparing in this order keeps size - offset from wrapping.
    if (offset > size || size - offset < 4) {
        return false;
    }
    out.Type = readLe32(record, offset);
    if (out.Type == kAttributeEnd || size - offset < kResidentHeader) {
        return false;
    }
    // A length of 0, or one that leaves the record, ends the walk: nothing after it can be trusted.
    out.Length = readLe32(record, offset + kAttrLength);
    if (out.Length < kResidentHeader || out.Length > size - offset) {
        return false;
    }
    out.NonResident = readU8(record, offset + kAttrNonResident) != 0;
    if (out.NonResident && out.Length < kNonResidentHeader) {
        return false;
    }
    out.NameLength = readU8(record, offset + kAttrNameLength);
    out.Bytes = record.subspan(offset, out.Length);
    return true;
}

bool CMFTRecord::ResidentContent(const Attribute& attribute, std::span<const std::uint8_t>& content) {
    if (attribute.NonResident) {
        return false;
    }
    std::uint32_t length = readLe32(attribute.Bytes, kAttrContentLength);
    std::uint16_t offset = readLe16(attribute.Bytes, kAttrContentOffset);
    if (offset > attribute.Bytes.size() || length > attribute.Bytes.size() - offset) {
        return false;
    }
    content = attribute.Bytes.subspan(offset, length);
    return true;
}

bool CMFTRecord::ParseUntilData(std::span<const std::uint8_t> record, std::uint32_t& offset, Stream* target) {
    Attribute attribute;
    // Stopped persists across calls, so once a walk has ended or a copy has failed, further calls
    // return false at once.
    while (!Stopped && AttributeAt(record, offset, attribute)) {
        // The offset moves past the attribute before it is handled, so a return below leaves it at
        // the next attribute.
        offset += attribute.Length;
        std::span<const std::uint8_t> content;
        switch (attribute.Type) {
            case kAttributeStandardInformation:
                // Always resident on a sound volume; anything else is not worth a read of the disk.
                if (ResidentContent(attribute, content)) {
                    StandardInfo.fill(0);
                    std::memcpy(StandardInfo.data(), content.data(),
                                std::min(content.size(), StandardInfo.size()));
                }
                break;
            case kAttributeFileName:
                // A Win32 name, once met, is kept; otherwise the last name wins. So a file with a short
                // DOS name and a long one is known by the long one, whichever comes first.
                if (ResidentContent(attribute, content) && nameSpace() != kNameSpaceWin32) {
                    FileName.fill(0);
                    FileNameLength = std::min(content.size(), FileName.size());
                    std::memcpy(FileName.data(), content.data(), FileNameLength);
                }
                break;
            case kAttributeAttributeList:
                AttributeList = true;
                break;
            case kAttributeData: {
                if (attribute.NameLength != 0) {
                    break;  // a named stream is not the file's data
                }
                if (attribute.NonResident) {
                    const std::uint64_t stated = readLe64(attribute.Bytes, kAttrRealSize);
                    DataSizeTotal = saturatingAdd(DataSizeTotal, stated);
                    const std::uint64_t sound = KeepSoundRuns(attribute, stated);
                    // Runs that stop short of the stated size, because they are cut or too few,
                    // mark the data as not held.
                    HoldsData = HoldsData && sound >= stated;
                    // With an attribute list the runs go on in extension records this walk does not
                    // see, so they cannot tell what the data holds.
                    DataCapacityTotal =
                        saturatingAdd(DataCapacityTotal, AttributeList ? stated : std::min(stated, sound));
                    // Only a piece whose lowest VCN is 0 is the start of the data.
                    FirstDataPart = FirstDataPart || readLe64(attribute.Bytes, kAttrLowestVcn) == 0;
                } else if (ResidentContent(attribute, content)) {
                    DataSizeTotal = saturatingAdd(DataSizeTotal, content.size());
                    DataCapacityTotal = saturatingAdd(DataCapacityTotal, content.size());
                    FirstDataPart = true;
                } else {
                    // A resident header whose content leaves the attribute.
                    HoldsData = false;
                    DataSizeTotal =
                        saturatingAdd(DataSizeTotal, readLe32(attribute.Bytes, kAttrContentLength));
                }
                // Data is copied only when a target is given. A failure stops the walk so that no
                // later piece is appended.
                if (target != nullptr && !CopyContent(attribute, *target)) {
                    Stopped = true;
                }
                // Returns after each unnamed $DATA with offset at the next attribute, so the
                // caller can resume the walk there.
                return true;
            }
            case kAttributeIndexRoot:
            case kAttributeIndexAllocation:
                // An index attribute ends the walk; no data attribute after it is looked at.
                Stopped = true;
                break;
            default:
                break;
        }
    }
    Stopped = true;
    return false;
}

// Keeps only the first error and answers false, so callers can write return Fail(...).
bool CMFTRecord::Fail(std::uint32_t error) {
    if (CopyError == 0) {
        CopyError = error;
    }
    return false;
}

bool CMFTRecord::CopyContent(const Attribute& attribute, Stream& target) {
    if (attribute.NonResident) {
        return CopyNonResident(attribute, target);
    }
    std::span<const std::uint8_t> content;
    if (!ResidentContent(attribute, content)) {
        return Fail(kNtfsBadRecord);
    }
    // DataLimit caps what one resident attribute adds to the target.
    std::uint64_t length = std::min<std::uint64_t>(content.size(), DataLimit);
    std::int64_t old = target.GetSize();
    target.SetSize(old + static_cast<std::int64_t>(length));
    // The target is grown first and the growth is checked; the content is then written from the
    // old end.
    if (target.GetSize() != old + static_cast<std::int64_t>(length) || target.Seek(old, 0) != old) {
        return Fail(kNtfsIncompleteData);
    }
    std::int32_t done = 0;
    if (length != 0 && (!target.Write(content.data(), static_cast<std::uint32_t>(length), done) ||
                        static_cast<std::uint64_t>(done) != length)) {
        // The platform's last error is preferred to the generic incomplete-data code.
        return Fail(platform::lastError() != 0 ? platform::lastError() : kNtfsIncompleteData);
    }
    DataCopied += length;
    return true;
}

std::span<const std::uint8_t> CMFTRecord::FindUnnamedAttribute(std::span<const std::uint8_t> record,
                                                               std::uint32_t firstAttribute,
                                                               std::uint32_t type) {
    Attribute attribute;
    // Returns the first unnamed attribute of the type, or an empty span when there is none or the
    // walk first meets a bad header.
    for (std::uint32_t offset = firstAttribute; AttributeAt(record, offset, attribute);
         offset += attribute.Length) {
        if (attribute.Type == type && attribute.NameLength == 0) {
            return attribute.Bytes;
        }
    }
    return {};
}

bool CMFTRecord::ResidentValue(std::span<const std::uint8_t> attribute,
                               std::span<const std::uint8_t>& value) {
    Attribute found;
    // The attribute's own bytes are walked as a record holding one attribute at offset 0, which
    // rechecks its header.
    if (!AttributeAt(attribute, 0, found)) {
        return false;
    }
    return ResidentContent(found, value);
}

bool CMFTRecord::FirstRuns(std::span<const std::uint8_t> attribute, std::vector<DataRun>& runs) {
    Attribute found;
    // Only the first piece of a non-resident attribute, the one starting at VCN 0, is accepted.
    if (!AttributeAt(attribute, 0, found) || !found.NonResident ||
        readLe64(found.Bytes, kAttrLowestVcn) != 0) {
        return false;
    }
    const std::uint16_t runOffset = readLe16(found.Bytes, kAttrRunOffset);
    if (runOffset < kNonResidentHeader || runOffset > found.Bytes.size()) {
        return false;
    }
    runs.clear();
    return DecodeRunList(found.Bytes.subspan(runOffset), runs);
}

// Records the clusters to read for the first stated bytes. It returns how many bytes the sound
// runs cover, sparse runs included, or 0 when the run list cannot be decoded.
std::uint64_t CMFTRecord::KeepSoundRuns(const Attribute& attribute, std::uint64_t stated) {
    const std::uint16_t runOffset = readLe16(attribute.Bytes, kAttrRunOffset);
    std::vector<DataRun> runs;
    if (runOffset < kNonResidentHeader || runOffset > attribute.Bytes.size() ||
        !DecodeRunList(attribute.Bytes.subspan(runOffset), runs) || BytesPerCluster == 0) {
        return 0;
    }
    const std::size_t sound = SoundRunCount(runs, VolumeLength / BytesPerCluster);
    // The clusters read are kept in place of the runs, in the same vector: the search asks this of
    // every record, and most hold one attribute of one run.
    std::uint64_t bytes = 0;
    std::size_t kept = 0;
    // Runs are compacted into the front of the same vector. Sparse runs and runs past stated are
    // dropped, and the run that crosses stated is cut to whole clusters. With 4096-byte clusters
    // and 5000 bytes wanted, a 4-cluster run keeps 2 clusters.
    for (std::size_t i = 0; i < sound; ++i) {
        std::uint64_t length = 0;
        if (!checkedMul(runs[i].Length, BytesPerCluster, length)) {
            // An overflowing run length ends the count, and the bytes counted so far stand.
            break;
        }
        if (bytes < stated && !runs[i].Sparse) {
            DataRun read = runs[i];
            const std::uint64_t wanted = stated - bytes;
            if (length > wanted) {
                read.Length = wanted / BytesPerCluster + (wanted % BytesPerCluster != 0 ? 1 : 0);
            }
            runs[kept++] = read;
        }
        bytes = saturatingAdd(bytes, length);
    }
    runs.resize(kept);
    // The first piece's runs are moved in; later pieces are appended.
    if (ReadClusters.empty()) {
        ReadClusters = std::move(runs);
    } else {
        ReadClusters.insert(ReadClusters.end(), runs.begin(), runs.end());
    }
    return bytes;
}

bool CMFTRecord::CopyNonResident(const Attribute& attribute, Stream& target) {
    const std::span<const std::uint8_t> bytes = attribute.Bytes;
    const std::uint16_t runOffset = readLe16(bytes, kAttrRunOffset);
    if (runOffset < kNonResidentHeader || runOffset > bytes.size()) {
        return Fail(kNtfsBadRecord);
    }
    std::vector<DataRun> runs;
    if (!DecodeRunList(bytes.subspan(runOffset), runs)) {
        return Fail(kNtfsBadRecord);
    }
    // Only the runs before the first one that leaves the volume or claims a cluster twice are read:
    // each cluster reaches the target at most once, and crafted runs that repeat the same clusters
    // cannot make a file, or an MFT copy, larger than the volume.
    const std::size_t sound = SoundRunCount(runs, VolumeLength / BytesPerCluster);
    std::uint64_t runBytes = 0;
    // Any overflow here fails the copy. That lets the run reads below multiply lengths without
    // further checks.
    for (std::size_t i = 0; i < sound; ++i) {
        std::uint64_t length = 0;
        if (!checkedMul(runs[i].Length, BytesPerCluster, length)) {
            return Fail(kNtfsBadRecord);
        }
        runBytes = saturatingAdd(runBytes, length);
    }
    // The target grows by the real size, but never past what the runs can fill: a damaged size field
    // must not make a huge file, or a huge allocation, out of a few clusters.
    const std::uint64_t realSize = readLe64(bytes, kAttrRealSize);
    const std::uint64_t needed = std::min(realSize, DataLimit);
    const std::uint64_t wanted = std::min(needed, runBytes);
    // Stream sizes are signed, so a size past INT64_MAX cannot be set.
    if (wanted > static_cast<std::uint64_t>(INT64_MAX)) {
        return Fail(kNtfsBadRecord);
    }
    const std::int64_t old = target.GetSize();
    // Growing from old by wanted must stay within int64.
    if (static_cast<std::uint64_t>(old) > static_cast<std::uint64_t>(INT64_MAX) - wanted) {
        return Fail(kNtfsIncompleteData);
    }
    target.SetSize(old + static_cast<std::int64_t>(wanted));
    if (target.GetSize() != old + static_cast<std::int64_t>(wanted) || target.Seek(old, 0) != old) {
        return Fail(kNtfsIncompleteData);
    }
    // The volume handle is checked only after sizing, and only when there is something to read.
    if (Volume == nullptr && wanted != 0) {
        return Fail(kNtfsNotOpen);
    }

    std::vector<std::uint8_t> piece;
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < sound && written < wanted; ++i) {
        const DataRun& run = runs[i];
        // take never exceeds wanted - written, and the product already fitted in the checked loop
        // above.
        const std::uint64_t take = std::min(run.Length * BytesPerCluster, wanted - written);
        if (run.Sparse) {
            // The stream was grown with zeros: a hole needs no read.
            target.Seek(static_cast<std::int64_t>(take), 1);
            written += take;
            DataCopied += take;
            continue;
        }
        const std::uint64_t first = static_cast<std::uint64_t>(run.FirstCluster);
        std::uint64_t from = 0;
        // first is below the volume's cluster count, so the product stays within VolumeLength;
        // only adding the partition offset can overflow.
        if (!checkedAdd(first * BytesPerCluster, PartitionOffset, from)) {
            return Fail(kNtfsEndOfVolume);
        }
        std::uint64_t left = take;
        while (left != 0) {
            // Pieces never exceed 1 MiB. The buffer is sized once, to the lesser of that and the
            // run's share, so a small run allocates only what it needs.
            const std::size_t n = static_cast<std::size_t>(std::min(left, kCopyPiece));
            if (piece.size() < n) {
                piece.resize(std::min<std::uint64_t>(kCopyPiece, take));
            }
            std::size_t got = 0;
            bool readOk = platform::readVolume(*Volume, from, piece.data(), n, got);
            std::int32_t put = 0;
            // Bytes that arrived are written before a read failure is reported, so the target
            // keeps everything that was read.
            if (got != 0 && (!target.Write(piece.data(), static_cast<std::uint32_t>(got), put) ||
                             static_cast<std::size_t>(put) != got)) {
                return Fail(platform::lastError() != 0 ? platform::lastError() : kNtfsIncompleteData);
            }
            written += got;
            DataCopied += got;
            if (!readOk) {
                return Fail(platform::lastError() != 0 ? platform::lastError() : kNtfsEndOfVolume);
            }
            if (got != n) {
                // ShortReadAt keeps the absolute position where the volume stopped giving bytes.
                ShortReadAt = from + got;
                return Fail(kNtfsEndOfVolume);
            }
            from += n;
            left -= n;
        }
    }
    // The data needed a run that was not believed.
    if (written < needed && sound < runs.size()) {
        const DataRun& bad = runs[sound];
        const auto first = static_cast<std::uint64_t>(bad.FirstCluster);
        const std::uint64_t volumeClusters = VolumeLength / BytesPerCluster;
        const bool pastEnd = first >= volumeClusters || bad.Length > volumeClusters - first;
        return Fail(pastEnd ? kNtfsEndOfVolume : kNtfsBadRecord);
    }
    return true;
}

std::uint64_t CMFTRecord::parentReference() const {
    // This and the accessors below read fields of the $FILE_NAME content that the last parse kept.
    return readLe64(FileNameAttribute(), kNameParent);
}

std::uint64_t CMFTRecord::allocatedSize() const {
    return readLe64(FileNameAttribute(), kNameAllocatedSize);
}

std::uint32_t CMFTRecord::fileNameFlags() const {
    return readLe32(FileNameAttribute(), kNameFlags);
}

std::uint8_t CMFTRecord::nameSpace() const {
    return readU8(FileNameAttribute(), kNameSpace);
}

std::u16string CMFTRecord::name() const {
    std::span<const std::uint8_t> kept = FileNameAttribute();
    if (kept.size() <= kNameText) {
        return {};
    }
    // The stated character count is capped by the bytes kept: with 80 bytes kept, at most 7
    // characters are read, and a NUL ends the name earlier.
    std::size_t length = std::min<std::size_t>(readU8(kept, kNameLength), (kept.size() - kNameText) / 2);
    std::u16string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char16_t c = static_cast<char16_t>(readLe16(kept, kNameText + 2 * i));
        if (c == 0) {
            break;
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace norvex
