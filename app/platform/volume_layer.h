#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/device_access.h"
#include "app/platform/device_grant.h"

namespace quorvel::platform {

// One searchable volume under the drive letter this program gives it.
struct Volume {
    char letter = 0;
    // What the engine opens: a device, an image, "image@offset", or "/proc/self/fd/N" for a device read
    // through the descriptor the system handed over (`grant`).
    std::string path;
    std::string sourcePath;  // the device or image file itself (for the user)
    std::uint64_t offset = 0;
    std::string fsName;
    std::string label;
    bool removable = false;
    bool isImage = false;
    dev_t device = 0;  // block device number, 0 for image files
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    bool spaceKnown = false;
    // The descriptor of a device this user may not open; it stays open while any copy of the entry is
    // held, so `path` keeps naming the device.
    std::shared_ptr<const DeviceDescriptor> grant;

    // The path shown to the user: the device itself, never the /proc path the engine is given.
    const std::string& shownPath() const { return grant ? sourcePath : path; }
};

// What tells the user which device is meant, learnt without opening it: its size and its disk's make
// from /sys, and the label the system's device manager (udev) read from it. Empty or 0 where unknown.
struct DeviceDescription {
    std::uint64_t bytes = 0;
    std::string vendor;
    std::string model;
    std::string label;
};

// The description of kernel block device `name` ("sdb1", "mmcblk0p1"), read from the /sys tree at
// `sysRoot` and the udev database at `udevRoot`; tests give trees of their own.
DeviceDescription DescribeDevice(const std::string& name, const std::string& sysRoot = "/sys",
                                 const std::string& udevRoot = "/run/udev/data");

// A device that exists but that this user may not read, with what the drive page needs to name it and
// to say what would help.
struct UnreadableDevice {
    std::string path;  // "/dev/sdb1"
    DeviceDescription description;
    AccessProblem problem = AccessProblem::NeedsGroup;
    std::string group;  // the device's group ("disk")
    // The system's disk service was asked and refused (until the device is plugged in again); false
    // when no such service answered.
    bool systemRefused = false;
};

enum class AddImageStatus { Added, Unreadable, NoVolumes, NoLetters };

// Lists the block devices and the opened disk images that carry FAT, exFAT or NTFS, and gives them
// drive letters from C upward. A letter, once given to a volume, stays with it for the life of the
// layer and is not handed to another volume while unused letters remain, so a letter the user chose
// keeps meaning the same volume across refreshes.
// A device this user may not open is asked of the system's disk service (RequestDeviceRead), which may
// ask the user: refresh() and addDiskImage() can then wait for minutes and must run beside the GUI
// thread. A descriptor so granted is kept while the device is there, and a refusal is remembered until
// the device is plugged in again or gets another medium (or the program restarts), so neither is asked
// for at every refresh.
class VolumeLayer {
public:
    VolumeLayer();

    void refresh();
    const std::vector<Volume>& volumes() const { return volumes_; }
    const Volume* byLetter(char letter) const;
    // Devices that exist but cannot be opened for lack of permission, and for which the system gave no
    // access either, in device order.
    const std::vector<UnreadableDevice>& unreadableDevices() const { return unreadable_; }
    // How many times the disk service has been asked for a device so far.
    unsigned accessRequests() const { return accessRequests_; }

    // The file-system name read fresh from the volume's boot sector ("" when none or unreadable).
    std::string currentFsName(char letter) const;
    // The letter of the listed volume that is the block device `device`, or 0.
    char letterOfDevice(dev_t device) const;

    // Adds every FAT, exFAT or NTFS partition of a raw disk image (or the whole image when it has no
    // partition table); `letters` receives the letters of its volumes. An image added before is
    // not added twice.
    AddImageStatus addDiskImage(const std::string& file, std::vector<char>& letters);

    // Which block devices are considered; tests narrow it to their own loop devices.
    void setDeviceFilter(bool (*filter)(const std::string& name)) { filter_ = filter; }
    // Where unreadable devices are described from (DescribeDevice); tests give trees of their own.
    void setDescriptionRoots(const std::string& sysRoot, const std::string& udevRoot) {
        sysRoot_ = sysRoot;
        udevRoot_ = udevRoot;
    }

private:
    struct ImageVolume {
        std::string file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // A descriptor granted for a device, or a refusal, with the identity of the device it was for.
    struct Access {
        std::string identity;
        std::shared_ptr<const DeviceDescriptor> grant;  // null: refused
    };

    char letterFor(const std::string& key);
    // The held or newly granted descriptor of `device`, or null. `mayAsk` turns false once the service
    // turns out to be missing, so that the rest of the scan does not look for it again; `refused` tells
    // a null that the service answered from one it could not.
    std::shared_ptr<const DeviceDescriptor> accessTo(const std::string& device, const std::string& identity,
                                                     bool& mayAsk, bool& refused);

    std::vector<Volume> volumes_;
    std::vector<UnreadableDevice> unreadable_;
    std::vector<ImageVolume> images_;
    std::map<std::string, char> letters_;
    std::vector<bool> everUsed_;
    std::map<std::string, Access> access_;  // by device path
    unsigned accessRequests_ = 0;
    bool (*filter_)(const std::string& name) = nullptr;
    std::string sysRoot_ = "/sys";
    std::string udevRoot_ = "/run/udev/data";
};

}  // namespace quorvel::platform
