#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel::platform {

// One searchable volume under the drive letter this program gives it.
struct Volume {
    char letter = 0;
    std::string path;        // what the engine opens: a device, an image, or "image@offset"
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
};

enum class AddImageStatus { Added, Unreadable, NoVolumes, NoLetters };

// Lists the block devices and the opened disk images that carry FAT, exFAT or NTFS, and gives them
// drive letters from C upward. A letter, once given to a volume, stays with it for the life of the
// layer and is not handed to another volume while unused letters remain, so a letter the user chose
// keeps meaning the same volume across refreshes.
class VolumeLayer {
public:
    VolumeLayer();

    void refresh();
    const std::vector<Volume>& volumes() const { return volumes_; }
    const Volume* byLetter(char letter) const;
    // Devices that exist but cannot be opened for lack of permission, as /dev paths.
    const std::vector<std::string>& unreadableDevices() const { return unreadable_; }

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

private:
    struct ImageVolume {
        std::string file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    char letterFor(const std::string& key);

    std::vector<Volume> volumes_;
    std::vector<std::string> unreadable_;
    std::vector<ImageVolume> images_;
    std::map<std::string, char> letters_;
    std::vector<bool> everUsed_;
    bool (*filter_)(const std::string& name) = nullptr;
};

}  // namespace quorvel::platform
