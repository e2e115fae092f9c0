/*
 * Wraps POSIX descriptors for the files a recovery writes; paths arrive as UTF-16 and are opened
 * as UTF-8. Reads and writes loop until the whole count moves, retrying calls a signal
 * interrupted. Each failure copies errno into the thread's last error at once, before a later call
 * can change it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/platform/last_error.h"
#include "engine/platform/output_file.h"
#include "engine/platform/text_codec.h"

namespace norvex::platform {

FileHandle createOutputFile(std::u16string_view path) {
    std::string name = wideToUtf8(path);
    // O_TRUNC is left out so the size can be checked first; the process umask further narrows mode
    // 0644.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        setLastErrorFromErrno();
        return kInvalidFile;
    }
    // Truncate only what holds data: truncating an already empty file (a name the caller reserved)
    // makes some file systems flush the whole new file on close.
    struct stat st {};
    // Devices and other non-regular targets are never truncated.
    if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        setLastErrorFromErrno();
        ::close(fd);
        return kInvalidFile;
    }
    return fd;
}

bool closeFile(FileHandle file) {
    if (file < 0) {
        return true;
    }
    // EINTR counts as closed, and the descriptor is not closed a second time.
    if (::close(file) != 0 && errno != EINTR) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

bool readFile(FileHandle file, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        ssize_t got = ::read(file, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            setLastErrorFromErrno();
            return false;
        }
        // Zero bytes means end of file: the loop stops, and false comes back with the last error
        // untouched.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done == count;
}

bool writeFile(FileHandle file, const void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        ssize_t put = ::write(file, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            setLastErrorFromErrno();
            return false;
        }
        // A write that moves nothing for a non-zero count is reported as a full disk.
        if (put == 0) {
            errno = ENOSPC;
            setLastErrorFromErrno();
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::int64_t seekFile(FileHandle file, std::int64_t distance, int origin) {
    // Any origin other than 0 or 1 is taken as the end.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(file, static_cast<off_t>(distance), whence);
    if (at < 0) {
        setLastErrorFromErrno();
        return -1;
    }
    return at;
}

bool truncateFile(FileHandle file, std::int64_t size) {
    if (::ftruncate(file, static_cast<off_t>(size)) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

}  // namespace norvex::platform
