#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>

#include "engine/platform/last_error.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"

namespace norvex::platform {

namespace {

bool totalLength(int fd, std::uint64_t& length, std::uint32_t& sectorSize) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        int logical = 0;
        std::uint64_t bytes = 0;
        if (ioctl(fd, BLKSSZGET, &logical) != 0 || ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            return false;
        }
        sectorSize = logical > 0 ? static_cast<std::uint32_t>(logical) : 512;
        length = bytes;
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        sectorSize = 512;
        length = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    errno = ENODEV;
    return false;
}

constexpr std::string_view kHeldDescriptorPrefix = "/proc/self/fd/";

// Whether `file` is "/proc/self/fd/N": a descriptor the calling program already holds, typically one
// the system's disk service opened for a user who may not open the device node. `fd` is N, or -1 when
// N does not fit a descriptor.
bool heldDescriptor(const std::string& file, int& fd) {
    if (file.size() <= kHeldDescriptorPrefix.size() || file.rfind(kHeldDescriptorPrefix, 0) != 0) {
        return false;
    }
    const char* first = file.data() + kHeldDescriptorPrefix.size();
    const char* last = file.data() + file.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    auto [end, ec] = std::from_chars(first, last, fd);
    if (ec != std::errc() || end != last) {
        fd = -1;
    }
    return true;
}

// A copy of the held descriptor, so the caller may close its own. Opening the /proc path instead would
// check the device node's permissions again and fail for the very user the descriptor was given to.
// Only a descriptor open for reading alone is taken: the engine never holds a handle that could write.
int duplicateHeld(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return -1;
    }
    if ((flags & O_PATH) != 0) {
        errno = EBADF;  // a path-only descriptor cannot be read
        return -1;
    }
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

VolumePathParts splitVolumePath(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        return {path, 0};
    }
    auto at = path.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == path.size()) {
        return {path, 0};
    }
    std::uint64_t offset = 0;
    const char* first = path.data() + at + 1;
    const char* last = path.data() + path.size();
    auto [end, ec] = std::from_chars(first, last, offset);
    if (ec != std::errc() || end != last) {
        return {path, 0};
    }
    return {path.substr(0, at), offset};
}

bool openVolume(std::u16string_view path, VolumeHandle& handle) {
    closeVolume(handle);
    auto parts = splitVolumePath(wideToUtf8(path));
    int held = -1;
    int fd = heldDescriptor(parts.file, held) ? duplicateHeld(held)
                                              : ::open(parts.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    if (parts.offset != 0) {
        std::uint64_t length = 0;
        std::uint32_t sectorSize = 0;
        if (!totalLength(fd, length, sectorSize)) {
            setLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        if (parts.offset >= length) {
            setLastError(EINVAL);
            ::close(fd);
            return false;
        }
    }
    handle.fd = fd;
    handle.start = parts.offset;
    return true;
}

bool duplicateVolume(const VolumeHandle& source, VolumeHandle& copy) {
    closeVolume(copy);
    int fd = fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    copy.fd = fd;
    copy.start = source.start;
    return true;
}

void closeVolume(VolumeHandle& handle) {
    if (handle.fd >= 0) {
        ::close(handle.fd);
    }
    handle.fd = -1;
    handle.start = 0;
}

bool volumeSize(const VolumeHandle& handle, std::uint32_t& sectorSize, std::uint64_t& sectorCount) {
    std::uint64_t length = 0;
    std::uint32_t unit = 0;
    if (!totalLength(handle.fd, length, unit)) {
        setLastErrorFromErrno();
        return false;
    }
    length = length > handle.start ? length - handle.start : 0;
    sectorSize = unit;
    sectorCount = length / unit;
    return true;
}

bool readVolume(const VolumeHandle& handle, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& done) {
    done = 0;
    if (offset > std::numeric_limits<std::uint64_t>::max() - handle.start) {
        return true;  // nothing exists that far out
    }
    std::uint64_t position = handle.start + offset;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        if (position + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            break;
        }
        ssize_t got = ::pread(handle.fd, out + done, count - done, static_cast<off_t>(position + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            setLastErrorFromErrno();
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace norvex::platform
