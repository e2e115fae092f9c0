#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvex::platform {

// An open volume: a block device or a disk image file, always read-only. `start` is where the volume
// begins inside the file or device ("image.img@1048576" names the volume 1 MiB in).
struct VolumeHandle {
    int fd = -1;
    std::uint64_t start = 0;

    bool isOpen() const { return fd >= 0; }
};

// Splits a volume path into the file to open and the byte offset of the volume inside it. A path that
// names an existing file is taken whole; otherwise a trailing "@<decimal digits>" is the offset.
struct VolumePathParts {
    std::string file;
    std::uint64_t offset = 0;
};
VolumePathParts splitVolumePath(const std::string& path);

// All of these set the thread's last error from errno when they fail.
// openVolume takes "/proc/self/fd/N" (with or without "@offset") as descriptor N of this process and
// holds a duplicate of it rather than opening the path; the descriptor must be open for reading only
// (EACCES when it could write, EBADF when it is not open).
bool openVolume(std::u16string_view path, VolumeHandle& handle);
bool duplicateVolume(const VolumeHandle& source, VolumeHandle& copy);
void closeVolume(VolumeHandle& handle);

// Sector size and number of sectors of the volume: the device's own figures for a block device,
// 512-byte units for an image file.
bool volumeSize(const VolumeHandle& handle, std::uint32_t& sectorSize, std::uint64_t& sectorCount);

// Reads up to `count` bytes at `offset` (relative to the volume start). `done` is what was read;
// fewer than `count` only at the end of the volume. False on an I/O error.
bool readVolume(const VolumeHandle& handle, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& done);

}  // namespace norvex::platform
