// What the session fuzz targets share: the input volume held in a memory file the engine opens by
// its "/proc/self/fd/N" name, and the quick search's walk over what it found.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/include/norvex.h"

namespace norvex::fuzz {

// A volume in memory, rewritten for each input. The engine opens a volume given as "/proc/self/fd/N"
// only when N is open for reading alone, so it is handed a read-only copy of the descriptor.
class MemoryVolume {
public:
    explicit MemoryVolume(const char* name) : Fd(memoryFile(name)), ReadOnlyPath(pathOf(readOnly(Fd))) {}

    void hold(std::span<const std::uint8_t> bytes) const {
        if (ftruncate(Fd, 0) != 0 || (!bytes.empty() && pwrite(Fd, bytes.data(), bytes.size(), 0) !=
                                                            static_cast<ssize_t>(bytes.size()))) {
            std::abort();
        }
    }
    const char16_t* path() const { return ReadOnlyPath.c_str(); }

    static int memoryFile(const char* name) {
        const int fd = memfd_create(name, MFD_CLOEXEC);
        if (fd < 0) {
            std::abort();
        }
        return fd;
    }
    static std::u16string pathOf(int fd) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        return std::u16string(path.begin(), path.end());
    }

private:
    static int readOnly(int fd) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int copy = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (copy < 0) {
            std::abort();
        }
        return copy;
    }

    int Fd;
    std::u16string ReadOnlyPath;
};

// Searches `volume` as the quick search does, describes every found file with its names, camera data
// and recoverability, and restores into `output` each file no larger than `restoreLimit`. Aborts when
// a listed file cannot be described or its recoverability is out of range.
inline void searchDescribeRestore(const MemoryVolume& volume, const char16_t* output, std::int32_t options,
                                  std::uint64_t restoreLimit) {
    NorvexSession session = FindErasedFiles(volume.path(), options);
    if (session == nullptr) {
        return;
    }
    const std::int32_t count = GetFoundFilesCount(session);
    for (std::int32_t i = 0; i < count; ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_NAMES | NORVEX_REQUEST_PICTURE | NORVEX_REQUEST_RECOVERABILITY;
        const std::int32_t filled = GetFileInfo(session, static_cast<std::uint32_t>(i), &info);
        if ((filled & NORVEX_REQUEST_NAMES) == 0 || info.LongName == nullptr || info.PathW == nullptr ||
            info.Name == nullptr || info.Extension == nullptr) {
            std::abort();  // a listed file must be describable
        }
        // Recoverability is judged (1 to 4) when the search recorded the clusters in use, else left 0.
        const std::uint8_t recoverability = info.Recoverability;
        if (recoverability > 4 || ((filled & NORVEX_REQUEST_RECOVERABILITY) != 0 && recoverability == 0)) {
            std::abort();
        }
        const std::uint64_t fileSize = (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow;
        if (fileSize <= restoreLimit) {
            RestoreErasedFile(session, static_cast<std::uint32_t>(i), output);
        }
    }
    CloseErasedFiles(session);
}

}  // namespace norvex::fuzz
