/*
 * Finds every block device and every added disk image that carries a file system the engine's boot
 * probe recognises, and gives each one a drive letter. refresh() rebuilds volumes_ and unreadable_
 * from scratch: it walks /sys/class/block in natural order and opens each device itself. When the
 * open is refused, it falls back to a descriptor from the disk service through accessTo(). It then
 * measures and probes the device, and gives it a letter through letterFor(). Images registered by
 * addDiskImage() live in images_ and are probed again at every refresh. letters_, everUsed_ and
 * access_ outlast refreshes; access_ loses devices that are no longer present.
 */
#include "app/platform/volume_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "engine/volume/boot_probe.h"
#include "engine/volume/partition_table.h"

namespace quorvel::platform {
namespace {

using norvex::probeFileSystem;
using norvex::probeFsName;
using norvex::ReadAt;

// Letters run from C to Z, 24 in all; everUsed_ is indexed by letter minus kFirstLetter.
constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';

// Owns one descriptor and closes it when it goes out of scope; a negative value holds nothing, so
// Fd(-1) is a safe placeholder. Copying is deleted so the descriptor is closed once.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The reader asks pread again until count bytes are in, so short reads are hidden from the engine.
// Offsets are relative to base: with base 1048576, offset 512 reads at byte 1049088 of the source.
ReadAt readerAt(int fd, std::uint64_t base) {
    return [fd, base](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        std::size_t done = 0;
        auto* out = static_cast<char*>(buffer);
        while (done < count) {
            const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(base + offset + done));
            if (n < 0) {
                // A read cut short by a signal is simply repeated.
                if (errno == EINTR)
                    continue;
                return -1;
            }
            // End of the source: the count returned is then smaller than asked, which is how the
            // caller sees a short source.
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    };
}

// Returns the first line without its newline, or "" when the file cannot be read, which callers
// treat as unknown.
std::string readSysLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// loop2 < loop10 < sda < sda2 < sda10: digit runs compare as numbers.
bool naturalLess(const std::string& a, const std::string& b) {
    // Runs of digits are compared by value: leading zeros are stripped, then a longer run is
    // larger, then equal-length runs compare as text. For "loop10" against "loop2", "10" has two
    // digits against one, so loop2 sorts first.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2])))
                ++i2;
            while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2])))
                ++j2;
            const std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
            // An all-zero run finds no other character; the clamp to size() leaves "", so "00" and
            // "0" compare equal.
            const std::string ta = na.substr(std::min(na.find_first_not_of('0'), na.size()));
            const std::string tb = nb.substr(std::min(nb.find_first_not_of('0'), nb.size()));
            if (ta.size() != tb.size())
                return ta.size() < tb.size();
            if (ta != tb)
                return ta < tb;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name ran out: the one with fewer characters left sorts first, so "sda" < "sda2", and
    // equal names give false.
    return a.size() - i < b.size() - j;
}

// /proc/self/mountinfo writes awkward bytes in mount points as a backslash and three octal digits.
// For example, "\040" becomes a space; a backslash not followed by octal digits is kept as it is.
std::string unescapeMountPath(const std::string& s) {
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

// The whole disk of the block device whose /sys/class/block folder is `sys`: a partition's folder sits
// inside its disk's.
std::string diskOf(const std::string& sys) {
    // For sdb1 the resolved folder ends in .../block/sdb/sdb1; cutting the last part leaves
    // .../sdb, whose name is returned. A whole disk, or a path that cannot be resolved, gives its
    // own name.
    const std::string name = sys.substr(sys.rfind('/') + 1);
    char resolved[PATH_MAX];
    if (!exists(sys + "/partition") || !::realpath(sys.c_str(), resolved))
        return name;
    std::string parent = resolved;
    parent.erase(parent.rfind('/'));
    return parent.substr(parent.rfind('/') + 1);
}

// /sys pads vendor and model names with spaces to their fixed field widths.
std::string trimmed(const std::string& s) {
    // "" when the text is all blanks.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// -1 marks a character that is not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// udev writes the bytes of a label that are not safe in its database as "\xNN".
std::string decodeUdev(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "\x20" becomes a space; a backslash without 'x' and two hex digits after it is copied as
        // it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hexDigit(s[i + 2]) >= 0 &&
            hexDigit(s[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The label udev read from the device "major:minor": the exact one when it kept it, else the one with
// unsafe characters replaced.
std::string udevLabel(const std::string& udevRoot, const std::string& numbers) {
    // udev keeps one file per device, named "b" plus "major:minor", such as "b8:17". The encoded
    // label wins as soon as it is seen; the plain one is the last seen.
    std::ifstream in(udevRoot + "/b" + numbers);
    std::string line, plain;
    const std::string encoded = "E:ID_FS_LABEL_ENC=", replaced = "E:ID_FS_LABEL=";
    while (std::getline(in, line)) {
        if (line.rfind(encoded, 0) == 0)
            return decodeUdev(line.substr(encoded.size()));
        if (line.rfind(replaced, 0) == 0)
            plain = line.substr(replaced.size());
    }
    return plain;
}

// Mount points of block devices: a mounted volume's free space is what the mounted file system says.
std::map<dev_t, std::string> mountPoints() {
    // Maps each device number to where it is mounted, from the third and fifth fields of each
    // mountinfo line; malformed lines are skipped.
    std::map<dev_t, std::string> result;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint;
        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint))
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        // emplace keeps the first mount listed when a device is mounted at several places.
        result.emplace(makedev(major, minor), unescapeMountPath(mountPoint));
    }
    return result;
}

// One entry of /sys/class/block that passed the first filters.
struct BlockEntry {
    std::string name;
    std::string disk;  // the whole disk: the name itself, or a partition's parent
    bool partition = false;
    bool hasPartitions = false;
    bool removable = false;
};

// Lists block devices sorted by name, leaving out RAM disks, optical and floppy drives, and
// devices of size 0.
std::vector<BlockEntry> blockDevices() {
    std::vector<BlockEntry> list;
    DIR* dir = ::opendir("/sys/class/block");
    if (!dir)
        return list;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // RAM disks, optical drives and floppies never carry a card's file system; probing a floppy
        // drive without a disk only stalls.
        if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0 || name.rfind("sr", 0) == 0 ||
            name.rfind("fd", 0) == 0)
            continue;
        const std::string sys = "/sys/class/block/" + name;
        // A size of 0 is a device with no medium, such as an empty card slot.
        if (readSysLine(sys + "/size") == "0")
            continue;
        BlockEntry b;
        b.name = name;
        b.partition = exists(sys + "/partition");
        const std::string disk = diskOf(sys);
        if (!b.partition) {
            if (DIR* sub = ::opendir(sys.c_str())) {
                while (dirent* s = ::readdir(sub)) {
                    const std::string child = s->d_name;
                    // The disk's folder holds a subfolder per partition, such as sdb/sdb1, and
                    // only those have a partition file.
                    if (child.rfind(name, 0) == 0 && child != name &&
                        exists(sys + "/" + child + "/partition"))
                        b.hasPartitions = true;
                }
                ::closedir(sub);
            }
        }
        b.disk = disk;
        // The removable flag is read from the whole disk, so every partition takes its disk's.
        b.removable = readSysLine("/sys/block/" + disk + "/removable") == "1";
        list.push_back(b);
    }
    ::closedir(dir);
    // Sorting fixes the order in which letters are handed out at each refresh.
    std::sort(list.begin(), list.end(),
              [](const BlockEntry& a, const BlockEntry& b) { return naturalLess(a.name, b.name); });
    return list;
}

// Size in bytes of a block device or regular file; 0 for anything else or on failure, which
// callers treat as not usable.
std::uint64_t sourceLength(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t bytes = 0;
        return ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// What tells one plugging-in of a device from the next: a device node made anew has another inode, and
// the kernel counts every new disk and every change of medium in the disk's sequence number.
std::string deviceIdentity(const std::string& path, const std::string& disk) {
    // Formats "rdev:inode:diskseq"; an empty result, from a failed stat, makes accessTo() not ask
    // the service at all.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_rdev) + ":" + std::to_string(st.st_ino) + ":" +
           readSysLine("/sys/class/block/" + disk + "/diskseq");
}

// "card.img" at offset 0 stays "card.img"; at offset 1048576 it becomes "card.img@1048576".
std::string imageVolumePath(const std::string& file, std::uint64_t offset) {
    return offset == 0 ? file : file + "@" + std::to_string(offset);
}

}  // namespace

DeviceDescription DescribeDevice(const std::string& name, const std::string& sysRoot,
                                 const std::string& udevRoot) {
    DeviceDescription d;
    const std::string sys = sysRoot + "/class/block/" + name;
    // /sys counts every block device's size in 512-byte sectors, whatever its own sector size.
    const std::string sectors = readSysLine(sys + "/size");
    char* end = nullptr;
    const unsigned long long count = std::strtoull(sectors.c_str(), &end, 10);
    // strtoull would accept a leading '-' and wrap, and trailing text would go unseen, so both are
    // refused. The cap keeps the product in range. "62333952" sectors gives 31914983424 bytes.
    if (!sectors.empty() && sectors.front() != '-' && end && *end == '\0' && count <= UINT64_MAX / 512)
        d.bytes = count * 512;
    // Vendor and model belong to the whole disk, so a partition is described by its disk's folder.
    const std::string device = sysRoot + "/block/" + diskOf(sys) + "/device/";
    d.vendor = trimmed(readSysLine(device + "vendor"));
    // Card readers often say "Generic-"; every SATA disk says "ATA", which tells the user nothing.
    while (!d.vendor.empty() && d.vendor.back() == '-')
        d.vendor.pop_back();
    // Virtio disks give a PCI vendor number ("0x1af4"), no more telling.
    if (d.vendor == "ATA" || d.vendor.rfind("0x", 0) == 0)
        d.vendor.clear();
    d.model = trimmed(readSysLine(device + "model"));
    if (d.model.empty())
        d.model = trimmed(readSysLine(device + "name"));  // SD and MMC cards name their product here
    // The dev file holds "major:minor", such as "179:1", which names the udev database entry.
    const std::string numbers = readSysLine(sys + "/dev");
    if (!numbers.empty())
        d.label = udevLabel(udevRoot, numbers);
    return d;
}

// One flag per letter, set once the letter has ever been given.
VolumeLayer::VolumeLayer() : everUsed_(kLastLetter - kFirstLetter + 1, false) {}

// A key gets back its own letter unless a volume listed earlier in this refresh holds it.
// Otherwise it gets the first letter never given, then any free letter, and 0 once all 24 are
// taken. volumes_ is cleared at the start of refresh(), so "in use" means listed earlier in the
// same scan.
char VolumeLayer::letterFor(const std::string& key) {
    auto inUse = [this](char letter) {
        return std::any_of(volumes_.begin(), volumes_.end(),
                           [letter](const Volume& v) { return v.letter == letter; });
    };
    if (auto it = letters_.find(key); it != letters_.end() && !inUse(it->second))
        return it->second;
    char chosen = 0;
    for (char l = kFirstLetter; l <= kLastLetter && !chosen; ++l)
        if (!everUsed_[l - kFirstLetter] && !inUse(l))
            chosen = l;
    for (char l = kFirstLetter; l <= kLastLetter && !chosen; ++l)
        if (!inUse(l))
            chosen = l;
    if (!chosen)
        return 0;
    // The chosen letter may have belonged to another key; that key loses its claim, so each letter
    // maps to one key.
    std::erase_if(letters_, [chosen](const auto& kv) { return kv.second == chosen; });
    letters_[key] = chosen;
    everUsed_[chosen - kFirstLetter] = true;
    return chosen;
}

// Answers from the cache while the device's identity is unchanged. An identity that has changed
// drops the cache entry and asks again.
std::shared_ptr<const DeviceDescriptor> VolumeLayer::accessTo(const std::string& device,
                                                              const std::string& identity, bool& mayAsk,
                                                              bool& refused) {
    refused = false;
    if (auto known = access_.find(device); known != access_.end()) {
        if (known->second.identity == identity) {
            refused = !known->second.grant;
            return known->second.grant;
        }
        access_.erase(known);  // plugged in again: what was granted or refused was for another medium
    }
    // A missing identity could not be checked later, so nothing is asked or stored.
    if (!mayAsk || identity.empty())
        return nullptr;
    ++accessRequests_;
    // This call may wait while the user is asked; refresh() must not run on the GUI thread.
    DeviceGrant answer = RequestDeviceRead(device);
    switch (answer.status) {
        case GrantStatus::Granted:
            access_[device] = {identity, answer.descriptor};
            return answer.descriptor;
        case GrantStatus::Refused:
        // A failure is remembered like a refusal, so a failing service is not asked again at every
        // refresh.
        case GrantStatus::Failed:
            access_[device] = {identity, nullptr};
            refused = true;
            return nullptr;
        // Not stored, so a service that appears later is asked at the next refresh.
        case GrantStatus::Unavailable:
            mayAsk = false;
            return nullptr;
    }
    return nullptr;
}

void VolumeLayer::refresh() {
    volumes_.clear();
    unreadable_.clear();
    const auto mounts = mountPoints();
    std::vector<std::string> present;
    bool mayAsk = true;

    for (const BlockEntry& b : blockDevices()) {
        if (filter_ && !filter_(b.name))
            continue;
        // A disk with partitions is listed through its partitions instead.
        if (b.hasPartitions)
            continue;
        const std::string path = "/dev/" + b.name;
        // Recorded before opening, so a device that stays unreadable keeps its remembered refusal
        // through the pruning below.
        present.push_back(path);
        Fd own(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        std::shared_ptr<const DeviceDescriptor> grant;
        if (own.get() < 0) {
            // Failures other than permission, such as a missing medium, drop the device without
            // listing it as unreadable.
            if (errno != EACCES && errno != EPERM)
                continue;
            bool refused = false;
            grant = accessTo(path, deviceIdentity(path, b.disk), mayAsk, refused);
            if (!grant) {
                UnreadableDevice u;
                u.path = path;
                u.description = DescribeDevice(b.name, sysRoot_, udevRoot_);
                // Fills u.group as well as naming the problem.
                u.problem = DeviceAccessProblem(path, u.group);
                u.systemRefused = refused;
                unreadable_.push_back(std::move(u));
                continue;
            }
        }
        // The granted descriptor stays owned by the grant; own is -1 then and closes nothing.
        const int fd = grant ? grant->fd() : own.get();
        const std::uint64_t length = sourceLength(fd);
        struct stat st {};
        if (length == 0 || ::fstat(fd, &st) != 0)
            continue;
        // Device numbers from fstat match the keys of mountPoints().
        const auto mount = mounts.find(st.st_rdev);
        const bool mounted = mount != mounts.end();
        auto info = probeFileSystem(readerAt(fd, 0), length, !mounted);
        if (!info)
            continue;
        Volume v;
        v.sourcePath = path;
        v.path = grant ? grant->enginePath() : path;
        v.grant = grant;
        v.fsName = info->fsName;
        v.label = info->label;
        v.removable = b.removable;
        v.device = st.st_rdev;
        v.totalBytes = info->totalBytes;
        v.freeBytes = info->freeBytes;
        v.spaceKnown = info->spaceKnown;
        if (mounted) {
            // The free space of a mounted volume changes as it is used: the mount tells it. The size
            // stays the file system's own count where the boot sector gives it, so a volume shows the
            // same size whether it is mounted or not (the drivers' counts differ, for exFAT by the
            // clusters before the heap).
            struct statvfs sv {};
            if (::statvfs(mount->second.c_str(), &sv) == 0) {
                // The mounted size is used only when the boot sector gave none.
                if (!info->spaceKnown || info->totalBytes == 0)
                    v.totalBytes = std::uint64_t{sv.f_blocks} * sv.f_frsize;
                // Free space is clamped to the size, so an 8 GiB volume never shows more than 8
                // GiB free.
                v.freeBytes = std::min(std::uint64_t{sv.f_bavail} * sv.f_frsize, v.totalBytes);
                v.spaceKnown = true;
            }
        }
        // Keys carry a "dev:" or "img:" prefix so a device and an image can never share a letter
        // claim.
        v.letter = letterFor("dev:" + path);
        if (v.letter)
            volumes_.push_back(v);
    }
    // A device that is gone takes its descriptor (once no entry holds it) and its refusal with it.
    std::erase_if(access_, [&present](const auto& entry) {
        return std::find(present.begin(), present.end(), entry.first) == present.end();
    });

    // Images come after devices, so devices get the first pick of letters.
    std::vector<ImageVolume> kept;
    for (const ImageVolume& img : images_) {
        Fd fd(::open(img.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            continue;
        const std::uint64_t length = sourceLength(fd.get());
        // A partition at offset 1048576 of length 31457280 needs a file of at least 32505856
        // bytes.
        if (length < img.offset + img.length)
            continue;
        auto info = probeFileSystem(readerAt(fd.get(), img.offset), img.length, true);
        if (!info)
            continue;
        // An image that no longer opens or probes is dropped from images_ for good, not just
        // hidden.
        kept.push_back(img);
        Volume v;
        v.path = imageVolumePath(img.file, img.offset);
        v.sourcePath = img.file;
        v.offset = img.offset;
        v.fsName = info->fsName;
        v.label = info->label;
        v.isImage = true;
        v.totalBytes = info->totalBytes;
        v.freeBytes = info->freeBytes;
        v.spaceKnown = info->spaceKnown;
        v.letter = letterFor("img:" + v.path);
        if (v.letter)
            volumes_.push_back(v);
    }
    images_ = std::move(kept);
}

// The pointer is into volumes_ and is invalid after the next refresh().
const Volume* VolumeLayer::byLetter(char letter) const {
    for (const Volume& v : volumes_)
        if (v.letter == letter)
            return &v;
    return nullptr;
}

std::string VolumeLayer::currentFsName(char letter) const {
    const Volume* v = byLetter(letter);
    if (!v)
        return {};
    // Reopened at each call, so the boot sector read is the current one, not the one seen at
    // refresh.
    Fd own(v->grant ? -1 : ::open(v->sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = v->grant ? v->grant->fd() : own.get();
    if (fd < 0)
        return {};
    const std::uint64_t length = sourceLength(fd);
    // Nothing is left past the volume's offset, so there is no boot sector to read.
    if (length <= v->offset)
        return {};
    return probeFsName(readerAt(fd, v->offset), length - v->offset);
}

// Images carry device 0 and are skipped, so only a real device can match.
char VolumeLayer::letterOfDevice(dev_t device) const {
    for (const Volume& v : volumes_)
        if (!v.isImage && v.device == device)
            return v.letter;
    return 0;
}

AddImageStatus VolumeLayer::addDiskImage(const std::string& file, std::vector<char>& letters) {
    letters.clear();
    char resolved[PATH_MAX];
    // The canonical path makes an image reached by another path count as the same; if realpath
    // fails, the path as given is used.
    const std::string path = ::realpath(file.c_str(), resolved) ? std::string(resolved) : file;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return AddImageStatus::Unreadable;
    const std::uint64_t length = sourceLength(fd.get());
    if (length == 0)
        return AddImageStatus::Unreadable;
    norvex::PartitionTable table;
    std::string error;
    const ReadAt whole = readerAt(fd.get(), 0);
    if (!norvex::readPartitionTable(whole, length, table, error))
        return AddImageStatus::Unreadable;
    std::vector<ImageVolume> found;
    // No partition scheme: the whole image is taken as one volume.
    if (table.scheme.empty()) {
        found.push_back({path, 0, length});
    } else {
        for (const auto& entry : table.entries)
            found.push_back({path, entry.offset, entry.length});
    }
    // Entries whose file system the probe cannot name are dropped.
    std::erase_if(found, [&](const ImageVolume& img) {
        return probeFsName(readerAt(fd.get(), img.offset), img.length).empty();
    });
    if (found.empty())
        return AddImageStatus::NoVolumes;
    for (const ImageVolume& img : found) {
        // The same file and offset is not registered twice, yet its letter is still reported.
        const bool known = std::any_of(images_.begin(), images_.end(), [&](const ImageVolume& i) {
            return i.file == img.file && i.offset == img.offset;
        });
        if (!known)
            images_.push_back(img);
    }
    // Letters come from the full refresh; NoLetters means none of the found volumes got one.
    refresh();
    for (const ImageVolume& img : found)
        for (const Volume& v : volumes_)
            if (v.isImage && v.sourcePath == img.file && v.offset == img.offset)
                letters.push_back(v.letter);
    return letters.empty() ? AddImageStatus::NoLetters : AddImageStatus::Added;
}

}  // namespace quorvel::platform
