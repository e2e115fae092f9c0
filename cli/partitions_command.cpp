/*
 * Prints the MBR or GPT partitions of a device or image. The source is opened read-only and its
 * length is found. A pread-based reader is then handed to readPartitionTable, and the descriptor
 * is closed right after. Each entry is printed with a PATH@OFFSET volume that list and restore
 * accept.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/volume/partition_table.h"

namespace norvex::cli {

namespace {

// The stat size of a block device does not give its capacity, so the BLKGETSIZE64 ioctl supplies
// it; a regular file uses st_size.
bool sourceLength(int fd, std::uint64_t& length) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        return ioctl(fd, BLKGETSIZE64, &length) == 0;
    }
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

}  // namespace

int runPartitions(const std::vector<std::string>& args) {
    // Exactly one source is allowed, and it must not look like an option.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        printUsage(true);
        return 2;
    }
    const std::string& source = args[0];
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t length = 0;
    if (fd < 0 || !sourceLength(fd, length)) {
        // errno is saved before fprintf and close, which may change it. A permission error then
        // adds a hint about device access.
        int error = errno;
        std::fprintf(stderr, "norvex: cannot read %s: %s\n", source.c_str(), std::strerror(error));
        if (error == EACCES || error == EPERM) {
            std::fprintf(stderr, "Reading a device needs root, or membership of the 'disk' group.\n");
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return 1;
    }
    // pread may return fewer bytes than asked, so the reader loops. It retries on EINTR, stops at
    // end of source (0 bytes), and returns -1 on any other error, as ReadAt requires.
    ReadAt readAt = [fd](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        std::size_t done = 0;
        while (done < count) {
            ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, count - done,
                                  static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    };

    PartitionTable table;
    std::string error;
    bool ok = readPartitionTable(readAt, length, table, error);
    ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "norvex: cannot read the partition table of %s: %s\n", source.c_str(),
                     error.c_str());
        return 1;
    }
    // No table is not an error: the whole source is the volume, and the exit code is 0.
    if (table.scheme.empty() || table.entries.empty()) {
        std::printf("%s has no partition table; use it whole as the volume: %s\n", source.c_str(),
                    source.c_str());
        return 0;
    }
    std::printf("number\tscheme\toffset\tlength\ttype\tname\tvolume\n");
    for (const auto& entry : table.entries) {
        // Example: an entry at offset 1048576 of card.img prints the volume card.img@1048576. Type
        // and name come from the disk and are escaped by tsvField.
        std::printf("%d\t%s\t%" PRIu64 "\t%" PRIu64 "\t%s\t%s\t%s@%" PRIu64 "\n", entry.number,
                    entry.scheme.c_str(), entry.offset, entry.length, tsvField(entry.type).c_str(),
                    tsvField(entry.name).c_str(), source.c_str(), entry.offset);
    }
    return 0;
}

}  // namespace norvex::cli
