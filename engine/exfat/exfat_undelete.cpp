/*
 * Runs one exFAT recovery session. Open loads the volume and walks it into Found and Data, two
 * vectors kept at the same index. GetFileInfo reads Found and passes callbacks that open a reader
 * on Data or grade it on demand. RestoreErasedFile copies the valid bytes in chunks and extends
 * the output to the full length. While Busy is set, the queries answer zero or false.
 */
#include "engine/exfat/exfat_undelete.h"

#include <algorithm>
#include <cerrno>

#include "engine/exfat/exfat_recoverability.h"
#include "engine/exfat/exfat_walk.h"
#include "engine/io/found_file_info.h"
#include "engine/io/stream.h"
#include "engine/platform/last_error.h"
#include "engine/platform/output_file.h"
#include "engine/platform/page_buffer.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kRestoreChunk = 5 * 1024 * 1024;

}  // namespace

ExfatUndelete::ExfatUndelete(std::int32_t options) : Options(options) {}

ExfatUndelete::~ExfatUndelete() {
    // Volume keeps a reference to Handle, so it is destroyed before the handle is closed.
    Volume.reset();
    platform::closeVolume(Handle);
}

bool ExfatUndelete::Open(std::u16string_view volumePath) {
    // Busy stays set through the whole open and walk, so the query methods answer zero or false
    // until this returns.
    BusyScope busy(Busy);
    if (!platform::openVolume(volumePath, Handle)) {
        return false;
    }
    std::uint32_t sectorSize = 0;
    std::uint64_t sectorCount = 0;
    if (!platform::volumeSize(Handle, sectorSize, sectorCount)) {
        platform::closeVolume(Handle);
        return false;
    }
    // Saturating, so a huge sector count cannot wrap the byte size that the boot region is checked
    // against.
    const std::uint64_t realBytes = saturatingMul(sectorCount, sectorSize);
    ExfatGeometry geometry;
    if (ReadExfatGeometry(Handle, 0, realBytes, geometry) != ExfatBootError::None) {
        platform::closeVolume(Handle);
        return false;
    }
    Volume = std::make_unique<ExfatVolume>(Handle, 0, geometry);
    Volume->LoadMetadata();
    ExfatWalk walk(*Volume, Options, Found, Data);
    walk.Run();
    return true;
}

int ExfatUndelete::GetFoundFilesCount() const {
    if (Busy.isSet()) {
        return 0;
    }
    return static_cast<int>(Found.size());
}

bool ExfatUndelete::ServeRecoverability(std::size_t index) {
    FoundFile& file = Found[index];
    ExfatFileData& data = Data[index];
    // Zero means not yet graded; the grade is computed once and then kept in the record.
    if (file.Recoverability != 0) {
        return true;
    }
    // Without the bitmap only what the entry set itself says can be told.
    if (!Volume->hasBitmap() && data.Deleted && data.Reliable) {
        // A deleted reliable file needs the bitmap to be graded; an unreliable one is graded 3
        // without it, and a live one 4.
        return false;
    }
    file.Recoverability = ExfatRecoverability(*Volume, data);
    return true;
}

int ExfatUndelete::GetFileInfo(std::uint32_t index, FoundFileInfo* info) {
    if (Busy.isSet()) {
        return 0;
    }
    if (info == nullptr || info->RecordSize != sizeof(FoundFileInfo) || index >= Found.size()) {
        platform::setLastError(NORVEX_ERROR_INVALID_PARAMETER);
        return 0;
    }
    return FillFileInfo(
        Found[index], *info,
        [this, index](FoundFile&) -> std::unique_ptr<Stream> {
            return std::make_unique<ExfatFileReader>(*Volume, Data[index]);
        },
        [this, index](FoundFile&) { return ServeRecoverability(index); });
}

bool ExfatUndelete::RestoreErasedFile(std::uint32_t index, std::u16string_view destination) {
    if (Busy.isSet()) {
        return false;
    }
    if (index >= Found.size()) {
        platform::setLastError(NORVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    platform::FileHandle output = platform::createOutputFile(destination);
    if (output == platform::kInvalidFile) {
        return false;
    }
    const FoundFile& file = Found[index];
    ExfatFileData& data = Data[index];
    const std::uint64_t length = data.DataLength;
    // An empty file, or one whose size has the top bit set (2^63 bytes or more), is refused; the
    // destination already created is left in place.
    if (length == 0 || (file.SizeHigh & 0x80000000u) != 0) {
        platform::closeFile(output);
        return false;
    }
    platform::PageBuffer buffer;
    if (!buffer.allocate(kRestoreChunk)) {
        platform::closeFile(output);
        platform::setLastError(ENOMEM);
        return false;
    }

    // As on FAT, a destination that takes fewer bytes than it was given, or data that ends before the
    // valid length, fails the restore; what was written is kept.
    ExfatFileReader reader(*Volume, data);
    FileStream out(output);
    const std::uint64_t valid = data.validBytes();
    std::uint64_t written = 0;
    bool writeFailed = false;
    while (written < valid) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kRestoreChunk, valid - written));
        std::int32_t got = 0;
        reader.Read(buffer.data(), wanted, got);
        if (got <= 0) {
            break;
        }
        std::int32_t put = 0;
        if (!out.Write(buffer.data(), static_cast<std::uint32_t>(got), put)) {
            writeFailed = true;
            break;
        }
        written += static_cast<std::uint32_t>(got);
        // A short read means the data ended, so the loop stops rather than ask again.
        if (static_cast<std::uint32_t>(got) < wanted) {
            break;
        }
    }
    // A length the heap cannot hold is no file of this volume, whatever its valid bytes.
    const ExfatGeometry& g = Volume->geometry();
    // Example: length 10 MiB and valid 6 MiB; reads of 5 MiB and 1 MiB that come back full make
    // written equal valid, and the file is then extended to 10 MiB.
    const bool whole = written == valid && ExfatClustersFor(length, g.ClusterSize) <= g.UsableClusters;
    // The bytes after the valid length are zeros: the file is extended to its length without writing
    // them, which leaves them unallocated where the destination allows that.
    if (whole && !writeFailed && length > valid &&
        !platform::truncateFile(output, static_cast<std::int64_t>(length))) {
        writeFailed = true;
    }
    const bool closed = platform::closeFile(output);
    // The close result counts too: a failed close fails the restore.
    return whole && !writeFailed && closed;
}

std::unique_ptr<IUndeleter> OpenExfatSession(std::u16string_view volumePath, std::int32_t options,
                                             bool& isExfat) {
    auto session = std::make_unique<ExfatUndelete>(options);
    // isExfat is Open's result, so a volume that is not exFAT or cannot be opened gives null.
    isExfat = session->Open(volumePath);
    if (!isExfat) {
        return nullptr;
    }
    return session;
}

}  // namespace norvex
