#include "engine/fat/cnorvex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/fat/fat_walk.h"
#include "engine/fat/file_reader.h"
#include "engine/fat/recoverability.h"
#include "engine/io/found_file_info.h"
#include "engine/platform/last_error.h"
#include "engine/platform/output_file.h"
#include "engine/scan/signature_table.h"

namespace norvex {

namespace {

constexpr std::uint32_t kErrorInvalidParameter = NORVEX_ERROR_INVALID_PARAMETER;
constexpr std::uint32_t kRestoreChunk = 5 * 1024 * 1024;

}  // namespace

CNorvex::CNorvex(std::int32_t options) : Options(options) {}

CNorvex::~CNorvex() {
    Reader.reset();
    platform::closeVolume(Volume);
}

bool CNorvex::OpenVolume(std::u16string_view volumePath, std::uint32_t cacheSize) {
    if (!platform::openVolume(volumePath, Volume)) {
        return false;
    }
    std::uint32_t sectorSize = 0;
    std::uint64_t sectorCount = 0;
    if (!platform::volumeSize(Volume, sectorSize, sectorCount)) {
        platform::closeVolume(Volume);
        return false;
    }
    return ReadBootArea(0, sectorSize, cacheSize, sectorCount);
}

bool CNorvex::ReadBootArea(std::uint64_t partitionOffset, std::uint32_t sectorSize, std::uint32_t cacheSize,
                           std::uint64_t sectorCount) {
    PartitionOffset = partitionOffset;
    // The geometry needs the first 90 bytes at least; a device shorter than that reads as zeros.
    std::vector<std::uint8_t> boot(std::max<std::uint32_t>(sectorSize, 512), 0);
    {
        VolumeReader first(Volume, nullptr, sectorSize, partitionOffset);
        std::uint32_t done = 0;
        first.Seek(0, 0);
        if (!first.Read(boot.data(), sectorSize, done, false)) {
            return false;
        }
    }
    Geometry = VolumeGeometry::fromBootSector(boot, sectorCount);
    if (!Geometry) {
        platform::setLastError(EINVAL);
        return false;
    }
    Reader =
        std::make_unique<VolumeReader>(Volume, &*Geometry, std::max(cacheSize, sectorSize), partitionOffset);
    if (!Reader->hasCache()) {
        platform::setLastError(ENOMEM);
        return false;
    }
    UseMap.reset(Geometry->TotalClusters);

    if (!Geometry->hasFat()) {
        return true;
    }
    std::uint64_t fatBytes = std::uint64_t{Geometry->BytesPerSector} * Geometry->SectorsPerFat;
    std::uint64_t fatStart =
        partitionOffset + std::uint64_t{Geometry->ReservedSectors} * Geometry->BytesPerSector;
    // A FAT larger than the volume cannot be read whole; do not ask the allocator for it.
    std::uint32_t unit = 0;
    std::uint64_t units = 0;
    if (!platform::volumeSize(Volume, unit, units)) {
        return false;
    }
    if (fatBytes > units * unit || !FatCopy.allocate(fatBytes)) {
        platform::setLastError(ENOMEM);
        return false;
    }
    std::size_t done = 0;
    if (!platform::readVolume(Volume, fatStart, FatCopy.data(), FatCopy.size(), done)) {
        return false;
    }
    if (done != FatCopy.size()) {
        platform::setLastError(EIO);
        return false;
    }
    return true;
}

void CNorvex::SearchDeletedFiles() {
    BusyScope busy(Busy);
    FatWalk walk(*Reader, *Geometry, fatCopy(), UseMap, Options, Found);
    walk.Run();
}

int CNorvex::GetFoundFilesCount() const {
    if (Busy.isSet()) {
        return 0;
    }
    return static_cast<int>(Found.size());
}

bool CNorvex::UpdateFileFirstClusterData() {
    if (Busy.isSet()) {
        return false;
    }
    for (auto& file : Found) {
        ResolveFirstClusterOf(file);
    }
    if ((Options & NORVEX_OPTION_CLUSTER_USE) != 0) {
        for (auto& file : Found) {
            file.Recoverability = 0;
            ComputeRecoverabilityOf(file);
        }
    }
    return true;
}

void CNorvex::ResolveFirstClusterOf(FoundFile& file) {
    if (file.FirstCluster == kUnresolvedCluster) {
        file.FirstCluster = ResolveFirstCluster(file.StartCluster, file.Extension);
    }
}

std::uint32_t CNorvex::ResolveFirstCluster(std::uint32_t startCluster, std::string_view extension) {
    // A deleted FAT32 entry may have lost the high word of its first cluster. Try every high word the
    // volume allows and take the first candidate whose data starts with a signature of the file's
    // type.
    if (!Geometry || !Reader || Geometry->ClusterLimit <= 0xFFFF || startCluster > 0xFFFF) {
        return startCluster;
    }
    auto entries = SignatureTable::FindByExtension(extension);
    if (entries.empty()) {
        return startCluster;
    }
    std::uint64_t saved = Reader->Seek(0, 1);
    std::uint32_t answer = startCluster;
    for (std::uint32_t high = 0; high <= (Geometry->ClusterLimit >> 16); ++high) {
        std::uint32_t candidate = (high << 16) | (startCluster & 0xFFFF);
        Reader->SeekToCluster(candidate, false);
        std::uint32_t done = 0;
        if (!Reader->Read(nullptr, Geometry->BytesPerSector, done, false)) {
            continue;
        }
        bool matched = std::any_of(entries.begin(), entries.end(), [&](const SignatureEntry* entry) {
            return SignatureTable::Matches(Reader->CacheData(), done, entry);
        });
        if (matched) {
            answer = candidate;
            break;
        }
    }
    Reader->Seek(static_cast<std::int64_t>(saved), 0);
    return answer;
}

void CNorvex::ComputeRecoverabilityOf(FoundFile& file) {
    if (file.Recoverability != 0 || !Geometry) {
        return;
    }
    ResolveFirstClusterOf(file);
    file.Recoverability =
        ComputeRecoverability(*Geometry, fatCopy(), UseMap, file.FirstCluster, file.SizeLow);
}

std::unique_ptr<Stream> CNorvex::OpenFileData(FoundFile& file) {
    if (!Geometry) {
        return nullptr;
    }
    ResolveFirstClusterOf(file);
    // A cluster at a time: the reader fills its whole cache on every miss.
    return std::make_unique<CFileReader>(
        Volume, *Geometry, Geometry->ClusterSize, fatCopy(), file.FirstCluster,
        (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow, PartitionOffset);
}

bool CNorvex::GetFileClusters(std::uint32_t index, std::uint32_t& startCluster, std::uint32_t& firstCluster) {
    if (Busy.isSet() || index >= Found.size()) {
        return false;
    }
    FoundFile& file = Found[index];
    ResolveFirstClusterOf(file);
    startCluster = file.StartCluster;
    firstCluster = file.FirstCluster;
    return true;
}

bool CNorvex::GetGuessedInitial(std::uint32_t index, char& initial) const {
    if (Busy.isSet() || index >= Found.size()) {
        return false;
    }
    initial = Found[index].GuessedInitial;
    return true;
}

int CNorvex::GetFileInfo(std::uint32_t index, FoundFileInfo* info) {
    if (Busy.isSet()) {
        return 0;
    }
    if (info == nullptr || info->RecordSize != sizeof(FoundFileInfo) || index >= Found.size()) {
        platform::setLastError(kErrorInvalidParameter);
        return 0;
    }
    return FillFileInfo(
        Found[index], *info, [this](FoundFile& file) { return OpenFileData(file); },
        [this](FoundFile& file) {
            // A walk serves recoverability only when it recorded the clusters in use.
            if ((Options & NORVEX_OPTION_CLUSTER_USE) == 0) {
                return false;
            }
            ComputeRecoverabilityOf(file);
            return true;
        });
}

bool CNorvex::RestoreErasedFile(std::uint32_t index, std::u16string_view destination) {
    if (Busy.isSet()) {
        return false;
    }
    if (index >= Found.size()) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    platform::FileHandle output = platform::createOutputFile(destination);
    if (output == platform::kInvalidFile) {
        return false;
    }
    FoundFile& file = Found[index];
    const std::uint64_t length = (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow;
    if (length == 0 || (file.SizeHigh & 0x80000000u) != 0 || !Geometry) {
        platform::closeFile(output);
        return false;
    }
    ResolveFirstClusterOf(file);

    // Pieces are read straight into the reader's page-aligned cache and written from there. Unlike a
    // plain copy loop, a destination that takes fewer bytes than it was given (a full disk, an I/O
    // error) or data that ends before the file's length fails the restore: a short file is not a
    // restored file.
    CFileReader reader(Volume, *Geometry, kRestoreChunk, fatCopy(), file.FirstCluster, length,
                       PartitionOffset);
    FileStream out(output);
    std::uint64_t written = 0;
    bool writeFailed = false;
    std::uint32_t piece = 0;
    while (reader.ReadPiece(piece)) {
        std::int32_t put = 0;
        if (!out.Write(reader.PieceData(), piece, put)) {
            writeFailed = true;
            break;
        }
        written += piece;
    }
    bool closed = platform::closeFile(output);
    return !writeFailed && closed && written == length;
}

}  // namespace norvex
