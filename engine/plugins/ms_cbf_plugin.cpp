#include "engine/plugins/ms_cbf_plugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/io/volume_reader.h"
#include "engine/scan/signature_table.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kHeaderLength = 512;
constexpr std::uint32_t kDirectoryEntryLength = 128;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kApplicationName = 18;  // property identifier in the summary information
constexpr std::uint16_t kAnsiString = 30;       // property value type: 8-bit string
constexpr std::size_t kApplicationNameBytes = 33;

// A directory entry name as stored: UTF-16LE with its terminating NUL.
template <std::size_t N>
constexpr std::array<std::uint8_t, 2 * N> storedName(const char (&name)[N]) {
    std::array<std::uint8_t, 2 * N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(name[i]);
    }
    return bytes;
}

constexpr auto kWordDocument = storedName("WordDocument");
constexpr auto kWorkbook = storedName("Workbook");
constexpr auto kPictures = storedName("Pictures");
constexpr auto kSummaryInformation = storedName("\x05SummaryInformation");

template <std::size_t N>
bool hasName(const std::uint8_t* entry, const std::array<std::uint8_t, N>& name) {
    return std::memcmp(entry, name.data(), N) == 0;
}

// Reads at volume positions that must end at or before the end of the scan.
class BoundedReads {
public:
    BoundedReads(VolumeReader& reader, std::uint64_t bound) : Reader(reader), Bound(bound) {}

    bool read(std::uint64_t position, void* buffer, std::uint32_t count) {
        if (position > Bound || count > Bound - position) {
            return false;
        }
        Reader.Seek(static_cast<std::int64_t>(position), 0);
        std::uint32_t done = 0;
        return Reader.Read(buffer, count, done, false) && done == count;
    }

    std::uint64_t bound() const { return Bound; }

private:
    VolumeReader& Reader;
    std::uint64_t Bound;
};

struct Result {
    std::uint64_t Length = 0;
    const char* Extension = nullptr;
};

// The index of the allocation table's last entry that is not free, or 0 when all are. The table's
// sectors are taken to follow one another.
bool lastUsedSector(BoundedReads& reads, std::uint64_t tableStart, std::uint64_t entries,
                    std::uint64_t& lastUsed) {
    // Every entry must lie before the end of the scan; a table that cannot is not walked at all.
    if (tableStart > reads.bound() || entries > (reads.bound() - tableStart) / 4) {
        return false;
    }
    lastUsed = 0;
    std::uint8_t chunk[kHeaderLength];
    for (std::uint64_t index = 0; index < entries;) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(entries - index, sizeof chunk / 4));
        if (!reads.read(tableStart + index * 4, chunk, count * 4)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (readLe32(chunk, std::size_t{i} * 4) != kFreeSector) {
                lastUsed = index + i;
            }
        }
        index += count;
    }
    return true;
}

// The application that wrote the document, from the summary-information property set.
void applyApplicationName(BoundedReads& reads, std::uint64_t streamPosition, std::uint64_t fileEnd,
                          std::uint64_t fileLength, Result& result) {
    std::uint8_t streamHeader[68];
    if (!reads.read(streamPosition, streamHeader, sizeof streamHeader)) {
        return;
    }
    const std::uint64_t setStart = streamPosition + readLe32(streamHeader, 44);
    std::uint8_t setHeader[8];
    if (!reads.read(setStart, setHeader, sizeof setHeader)) {
        return;
    }
    const std::uint32_t count = readLe32(setHeader, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A property list cannot run past the end of the document it belongs to.
        const std::uint64_t pairPosition = setStart + 8 + std::uint64_t{i} * 8;
        if (pairPosition + 8 > fileEnd) {
            return;
        }
        std::uint8_t pair[8];
        if (!reads.read(pairPosition, pair, sizeof pair)) {
            return;
        }
        if (readLe32(pair, 0) != kApplicationName) {
            continue;
        }
        const std::uint64_t valuePosition = setStart + readLe32(pair, 4);
        std::uint8_t value[4 + 4 + kApplicationNameBytes];
        if (!reads.read(valuePosition, value, 4) || readLe16(value, 0) != kAnsiString ||
            !reads.read(valuePosition + 8, value + 8, kApplicationNameBytes)) {
            return;
        }
        const char* text = reinterpret_cast<const char*>(value + 8);
        const std::string_view name(text, strnlen(text, kApplicationNameBytes));
        if (name.find("Microsoft") != std::string_view::npos) {
            if (name.find("Word") != std::string_view::npos) {
                result = {fileLength, "doc"};
            } else if (name.find("PowerPoint") != std::string_view::npos) {
                result = {fileLength, "ppt"};
            }
            if (name.find("Excel") != std::string_view::npos) {
                result = {fileLength, "xls"};
            }
        }
    }
}

// A shallow reading: the header, the allocation table as one run of sectors, the first directory
// sector, and the application name. Sector chains, the double-indirect table and the mini stream are
// not followed.
Result parse(BoundedReads& reads, std::uint64_t fileStart) {
    Result result;
    std::uint8_t header[kHeaderLength];
    if (!reads.read(fileStart, header, sizeof header)) {
        return result;
    }
    const std::uint16_t major = readLe16(header, 26);
    if (major > 5) {
        return result;
    }
    const std::uint64_t sectorSize = major == 4 ? 4096 : 512;
    // Sector n follows the header, which takes the first sector's room.
    auto sectorPosition = [&](std::uint32_t sector) {
        return fileStart + (std::uint64_t{sector} + 1) * sectorSize;
    };

    const std::uint64_t entries = std::uint64_t{readLe32(header, 44)} * sectorSize / 4;
    std::uint64_t lastUsed = 0;
    if (!lastUsedSector(reads, sectorPosition(readLe32(header, 76)), entries, lastUsed)) {
        return result;
    }
    const std::uint64_t fileLength = (lastUsed + 2) * sectorSize;
    if (fileStart > reads.bound() || fileLength > reads.bound() - fileStart) {
        return result;
    }

    const std::uint64_t directory = sectorPosition(readLe32(header, 48));
    if (directory >= reads.bound()) {
        return result;
    }
    const std::uint64_t directoryEnd = std::min(directory + sectorSize, reads.bound());
    for (std::uint64_t position = directory; position < directoryEnd; position += kDirectoryEntryLength) {
        std::uint8_t entry[kDirectoryEntryLength];
        if (!reads.read(position, entry, sizeof entry)) {
            return result;
        }
        if (hasName(entry, kWordDocument)) {
            return {fileLength, "doc"};
        }
        if (hasName(entry, kWorkbook)) {
            return {fileLength, "xls"};
        }
        if (hasName(entry, kPictures)) {
            return {fileLength, "ppt"};
        }
        if (hasName(entry, kSummaryInformation)) {
            applyApplicationName(reads, sectorPosition(readLe32(entry, 116)), fileStart + fileLength,
                                 fileLength, result);
            return result;
        }
    }
    return result;
}

const SignatureEntry* compoundFileEntry(const std::uint8_t* data, std::uint32_t available) {
    for (std::size_t row = 0; row < SignatureTable::kRows; ++row) {
        const SignatureEntry* entry = SignatureTable::Entry(row);
        if (entry->Type == kTypeCompoundFile && SignatureTable::Matches(data, available, entry)) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

// The compound file's signature begins D0 CF.
bool MsCbfPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 0xD0 && second == 0xCF;
}

bool MsCbfPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                          std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                          std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                          std::uint32_t* startCluster) {
    *size = 0;
    if (reader == nullptr || compoundFileEntry(data, available) == nullptr) {
        return true;
    }
    const std::uint64_t saved = reader->Seek(0, 1);
    Result result;
    // A fault anywhere in the parse costs this cluster its recognition, never the scan.
    try {
        reader->SeekToCluster(cluster, false);
        const std::uint64_t fileStart = reader->Seek(0, 1);
        BoundedReads reads(*reader, std::uint64_t{limit} * clusterSize);
        result = parse(reads, fileStart);
    } catch (...) {
        result = {};
    }
    reader->Seek(static_cast<std::int64_t>(saved), 0);
    if (result.Length == 0) {
        return true;
    }
    *size = result.Length;
    *extension = result.Extension;
    return Host.notify(nullptr, result.Extension, kTypeCompoundFile, result.Length, foundCount, *startCluster,
                       limit);
}

std::unique_ptr<Plugin> CreateMsCbfPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<MsCbfPlugin>(callback, userData);
}

}  // namespace norvex
