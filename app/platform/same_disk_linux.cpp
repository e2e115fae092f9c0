#include "app/platform/same_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

namespace quorvel::platform {
namespace {

// A disk is named "blk:<kernel name>" for a whole block device, "file:<st_dev>:<st_ino>" for a file
// that holds file systems (an image, a loop device's backing file), or "dev:<major>:<minor>" for a
// block device /sys could not name.
using Disks = std::set<std::string>;

// Stacks deeper than this are a loop in /sys, not real devices.
constexpr int kMaxStackDepth = 16;

std::string fileDisk(dev_t device, ino_t inode) {
    return "file:" + std::to_string(device) + ":" + std::to_string(inode);
}

std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string readSysLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel's name ("sdb1", "dm-0", "loop0p1") of block device `device`, "" when /sys has none.
std::string blockName(dev_t device) {
    if (major(device) == 0)
        return {};
    const std::string link = canonicalPath("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                           std::to_string(minor(device)));
    return link.empty() ? std::string() : lastComponent(link);
}

// A loop device stands for its backing file: the same image attached twice is one disk.
std::string loopDisk(const std::string& name) {
    std::string backing = readSysLine("/sys/block/" + name + "/loop/backing_file");
    // A deleted backing file's path may name another file by now; only the device itself can tell.
    const std::string deleted = " (deleted)";
    const bool gone = backing.size() >= deleted.size() &&
                      backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0;
    struct stat st {};
    if (!backing.empty() && !gone && ::stat(backing.c_str(), &st) == 0)
        return fileDisk(st.st_dev, st.st_ino);
    const int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        loop_info64 info{};
        const bool known = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (known)
            return fileDisk(static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode));
    }
    return "blk:" + name;
}

void addWholeDisks(const std::string& sysRoot, const std::string& name, std::set<std::string>& out,
                   int depth) {
    if (depth > kMaxStackDepth || name.empty())
        return;
    const std::string sys = sysRoot + "/class/block/" + name;
    if (exists(sys + "/partition")) {
        const std::string resolved = canonicalPath(sys);
        if (!resolved.empty()) {
            addWholeDisks(sysRoot, lastComponent(parentOf(resolved)), out, depth + 1);
            return;
        }
    }
    bool stacked = false;
    if (DIR* dir = ::opendir((sys + "/slaves").c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string slave = e->d_name;
            if (slave == "." || slave == "..")
                continue;
            stacked = true;
            addWholeDisks(sysRoot, slave, out, depth + 1);
        }
        ::closedir(dir);
    }
    if (!stacked)
        out.insert(name);
}

void addDisksOfDevice(dev_t device, Disks& out) {
    const std::string name = blockName(device);
    if (name.empty()) {
        if (major(device) != 0)
            out.insert("dev:" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
        return;
    }
    for (const std::string& disk : WholeDisksOf(name))
        out.insert(exists("/sys/block/" + disk + "/loop") ? loopDisk(disk) : "blk:" + disk);
}

// The canonical path of the deepest existing directory on the way to `folder`. The part that does
// not exist yet is followed by name, so "new/../.." climbs out of the existing part as mkdir would.
std::string nearestExisting(const std::string& folder) {
    if (folder.empty())
        return {};
    std::string current = "/";
    if (folder.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        current = cwd;
    }
    int missing = 0;  // names below `current` that are still to be made
    std::istringstream parts(folder);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (missing > 0)
                --missing;
            else
                current = parentOf(current);
            continue;
        }
        if (missing > 0) {
            ++missing;
            continue;
        }
        const std::string next = canonicalPath(current == "/" ? "/" + part : current + "/" + part);
        if (next.empty())
            ++missing;
        else
            current = next;
    }
    return current;
}

// A path the mount table names as a source: a block device or an image file read straight by a
// FUSE driver. Anything else ("tmpfs", "fusefat", a server) names no disk.
void addDisksOfSource(const std::string& source, Disks& out) {
    struct stat st {};
    if (source.empty() || source.front() != '/' || ::stat(source.c_str(), &st) != 0)
        return;
    if (S_ISBLK(st.st_mode))
        addDisksOfDevice(st.st_rdev, out);
    else if (S_ISREG(st.st_mode))
        out.insert(fileDisk(st.st_dev, st.st_ino));
}

// Where a FUSE daemon's writes can land through one of its descriptors: the device or image it
// serves, and the disk under any file it may write (a cache, an archive being changed).
void addDisksOfHeld(const HeldFile& held, Disks& out) {
    struct stat st {};
    if (::stat(held.path.c_str(), &st) != 0)
        return;
    if (S_ISBLK(st.st_mode)) {
        addDisksOfDevice(st.st_rdev, out);
    } else if (S_ISREG(st.st_mode)) {
        out.insert(fileDisk(st.st_dev, st.st_ino));
        if (held.writable)
            addDisksOfDevice(st.st_dev, out);
    }
}

bool isFuse(const std::string& type) {
    return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0;
}

// The disks under the file system that holds the existing path `path`.
Disks folderDisks(const std::string& path) {
    Disks disks;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return disks;
    addDisksOfDevice(st.st_dev, disks);
    if (!disks.empty())
        return disks;
    // btrfs, FUSE and overlay file systems carry an anonymous device number; the mount table names
    // what they were mounted from, though a FUSE driver may put any word there, so its daemon's
    // descriptors tell what it writes onto. Mounts are matched by path and by device number, which
    // also finds a bind mount of the same file system.
    std::ifstream in("/proc/self/mountinfo");
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    addDisksOfSource(MountSourceOf(path, table), disks);
    bool fuse = false;
    for (const MountEntry& mount : ParseMountInfo(table)) {
        if (mount.device != st.st_dev)
            continue;
        addDisksOfSource(mount.source, disks);
        fuse = fuse || isFuse(mount.type);
    }
    if (fuse)
        for (const HeldFile& held : FuseDaemonFiles(st.st_dev))
            addDisksOfHeld(held, disks);
    return disks;
}

Disks volumeDisks(const Volume& volume) {
    Disks disks;
    std::string source = volume.sourcePath;
    if (source.empty()) {
        source = volume.path;
        const auto at = source.rfind('@');
        if (volume.isImage && at != std::string::npos &&
            source.find_first_not_of("0123456789", at + 1) == std::string::npos)
            source.erase(at);
    }
    struct stat st {};
    const bool known = !source.empty() && ::stat(source.c_str(), &st) == 0;
    if (known && S_ISREG(st.st_mode))
        disks.insert(fileDisk(st.st_dev, st.st_ino));
    else if (known && S_ISBLK(st.st_mode))
        addDisksOfDevice(st.st_rdev, disks);  // also a device the user opened as an image
    else if (!volume.isImage && volume.device != 0)
        addDisksOfDevice(volume.device, disks);
    return disks;
}

std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 &&
                std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// What /proc/PID/fdinfo/N tells: the open flags, and for /dev/fuse on newer kernels the connection.
struct FdInfo {
    bool writable = false;
    bool connectionKnown = false;
    unsigned long long connection = 0;
};

FdInfo readFdInfo(const std::string& path) {
    FdInfo info;
    std::ifstream in(path);
    std::string key;
    while (in >> key) {
        if (key == "flags:") {
            unsigned long flags = 0;
            in >> std::oct >> flags >> std::dec;
            info.writable = (flags & O_ACCMODE) != O_RDONLY;
        } else if (key == "fuse_connection:") {
            info.connectionKnown = static_cast<bool>(in >> info.connection);
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return info;
}

bool holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::vector<std::string> WholeDisksOf(const std::string& name, const std::string& sysRoot) {
    std::set<std::string> disks;
    addWholeDisks(sysRoot, name, disks, 0);
    return {disks.begin(), disks.end()};
}

std::vector<MountEntry> ParseMountInfo(const std::string& mountinfo) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string f; in >> f;)
            fields.push_back(f);
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
        if (fields.size() < 6)
            continue;
        const auto dash = std::find(fields.begin() + 6, fields.end(), "-");
        if (dash == fields.end() || fields.end() - dash < 3)
            continue;
        unsigned maj = 0, min = 0;
        char end = 0;
        if (std::sscanf(fields[2].c_str(), "%u:%u%c", &maj, &min, &end) != 2)
            continue;
        mounts.push_back({makedev(maj, min), unescapeMountField(fields[4]), unescapeMountField(*(dash + 1)),
                          unescapeMountField(*(dash + 2))});
    }
    return mounts;
}

std::string MountSourceOf(const std::string& realPath, const std::string& mountinfo) {
    std::string best;
    std::size_t bestLength = 0;
    bool found = false;
    for (const MountEntry& mount : ParseMountInfo(mountinfo)) {
        // A later line at the same point is mounted over the earlier one and is what a path reaches.
        if (holds(mount.mountPoint, realPath) && (!found || mount.mountPoint.size() >= bestLength)) {
            found = true;
            bestLength = mount.mountPoint.size();
            best = mount.source;
        }
    }
    return best;
}

std::vector<HeldFile> FuseDaemonFiles(dev_t device, const std::string& procRoot) {
    // The kernel numbers a connection by its own encoding of the mount's device number.
    const unsigned long long connection = (static_cast<unsigned long long>(major(device)) << 20) |
                                          static_cast<unsigned long long>(minor(device));
    std::vector<HeldFile> files;
    DIR* processes = ::opendir(procRoot.c_str());
    if (!processes)
        return files;
    while (const dirent* p = ::readdir(processes)) {
        const std::string pid = p->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fdDir = procRoot + "/" + pid + "/fd/";
        const std::string infoDir = procRoot + "/" + pid + "/fdinfo/";
        std::vector<HeldFile> held;
        bool holdsFuse = false, told = false, serves = false;
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds)
            continue;  // gone, or another user's
        while (const dirent* f = ::readdir(fds)) {
            const std::string fd = f->d_name;
            if (fd == "." || fd == "..")
                continue;
            char target[PATH_MAX];
            const ssize_t n = ::readlink((fdDir + fd).c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const FdInfo info = readFdInfo(infoDir + fd);
            if (std::string(target, static_cast<std::size_t>(n)) == "/dev/fuse") {
                holdsFuse = true;
                told = told || info.connectionKnown;
                serves = serves || (info.connectionKnown && info.connection == connection);
            } else {
                held.push_back({fdDir + fd, info.writable});
            }
        }
        ::closedir(fds);
        if (holdsFuse && (serves || !told))
            files.insert(files.end(), held.begin(), held.end());
    }
    ::closedir(processes);
    return files;
}

bool FolderOnSearchedDisk(const std::string& folder, const Volume& volume) noexcept {
    try {
        const std::string existing = nearestExisting(folder);
        if (existing.empty())
            return false;
        const Disks target = folderDisks(existing);
        const Disks searched = volumeDisks(volume);
        return std::any_of(target.begin(), target.end(),
                           [&](const std::string& d) { return searched.count(d) != 0; });
    } catch (...) {
        // Only an allocation can fail here; as with an unknown disk, the user is not stopped.
        return false;
    }
}

}  // namespace quorvel::platform
