#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/platform/volume_layer.h"

namespace quorvel::platform {

// True when writing into `folder` would write onto the disk that holds `volume` (the same device,
// another partition of the same disk, a device-mapper/LVM or md device stacked on it, or a file system
// stored inside the searched image file). `folder` need not exist yet: its nearest existing ancestor
// counts. A loop device is a disk of its own, told apart by its backing file, so two loop devices on
// one image are one disk. A FUSE file system writes wherever its daemon does: onto the files and
// devices the daemon holds open (and the disks of the files it holds for writing), whatever its mount
// names as its source. When the folder's disk cannot be told at all (no /sys, a network or memory
// file system, a daemon of another user) the answer is false: a guess must not stop the user from
// restoring.
bool FolderOnSearchedDisk(const std::string& folder, const Volume& volume) noexcept;

// The kernel names of the whole disks under block device `name` ("sdb1", "dm-0", "md0p1"), as the
// /sys tree at `sysRoot` tells them: a partition's disk, and for device-mapper and md devices the
// disks they are stacked on, followed down to the bottom; a device /sys does not know is its own disk.
// `sysRoot` lets tests describe stacks that the test machine's kernel cannot build.
std::vector<std::string> WholeDisksOf(const std::string& name, const std::string& sysRoot = "/sys");

// The source field ("/dev/sdb1", an image file, "tmpfs"...) of the mount that holds the canonical
// path `realPath`, read from a /proc/self/mountinfo text; "" when no mount holds it. Apart from the
// above so that its choice among nested and stacked mounts can be checked without mounting anything.
std::string MountSourceOf(const std::string& realPath, const std::string& mountinfo);

// One line of a /proc/self/mountinfo text, its escapes undone.
struct MountEntry {
    dev_t device = 0;  // what stat reports as st_dev for the files on it
    std::string mountPoint;
    std::string type;    // "vfat", "fuse.fusefat", "fuseblk"...
    std::string source;  // "/dev/sdb1", an image file, or whatever a FUSE driver put there
};
std::vector<MountEntry> ParseMountInfo(const std::string& mountinfo);

// A descriptor that a FUSE daemon holds: `path` reaches the open file itself (a link under /proc
// that stat follows, even to a file deleted since), `writable` it was opened for writing.
struct HeldFile {
    std::string path;
    bool writable = false;
};

// The descriptors (other than /dev/fuse) of the processes that serve the FUSE mount whose device
// number is `device`, as the /proc tree at `procRoot` shows them. A kernel that does not tell which
// connection a /dev/fuse descriptor serves leaves every holder of /dev/fuse as a suspect: refusing a
// folder costs the user another choice, writing onto the searched card costs the photos. Processes
// this user may not look into are missed.
std::vector<HeldFile> FuseDaemonFiles(dev_t device, const std::string& procRoot = "/proc");

}  // namespace quorvel::platform
