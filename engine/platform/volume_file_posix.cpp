#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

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
    int fd = ::open(parts.file.c_str(), O_RDONLY | O_CLOEXEC);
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
