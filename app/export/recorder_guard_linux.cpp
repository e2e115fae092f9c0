// Which devices and files may be written as a disc: never one that holds mounted data or the volume
// being searched, whatever libburn would accept.
#include "app/export/recorder_guard.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/platform/same_disk.h"

namespace quorvel {

namespace {

// The kernel name ("sdb1", "sr0") of a block device number, "" when /sys does not know it.
std::string kernelName(dev_t device) {
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = 0;
    const std::string t(target);
    return t.substr(t.find_last_of('/') + 1);
}

bool shareDisk(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    const std::vector<std::string> da = platform::WholeDisksOf(a);
    const std::vector<std::string> db = platform::WholeDisksOf(b);
    return std::any_of(da.begin(), da.end(), [&db](const std::string& d) {
        return std::find(db.begin(), db.end(), d) != db.end();
    });
}

}  // namespace

bool RecorderForbidden(const QString& address, const platform::Volume* searched,
                       const std::string& mountinfo) {
    QString path = address;
    if (path.startsWith(QLatin1String("stdio:")))
        path.remove(0, 6);
    if (path.isEmpty())
        return true;
    const std::string p = QFile::encodeName(path).toStdString();
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (stat(p.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        const std::string name = kernelName(st.st_rdev);
        if (searched && searched->device != 0 &&
            (searched->device == st.st_rdev || shareDisk(name, kernelName(searched->device))))
            return true;
        // Field 3 of each mount is the device number of what it mounts.
        std::istringstream lines(mountinfo);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string id, parent, numbers;
            fields >> id >> parent >> numbers;
            unsigned maj = 0, min = 0;
            if (std::sscanf(numbers.c_str(), "%u:%u", &maj, &min) != 2 || maj == 0)
                continue;
            const dev_t mounted = makedev(maj, min);
            if (mounted == st.st_rdev || shareDisk(name, kernelName(mounted)))
                return true;
        }
        return false;
    }
    if (!searched)
        return false;
    // An image file: not the searched image, and not on the searched disk.
    if (searched->isImage &&
        QFileInfo(path).canonicalFilePath() ==
            QFileInfo(QFile::decodeName(searched->sourcePath.c_str())).canonicalFilePath() &&
        QFileInfo::exists(path))
        return true;
    return platform::FolderOnSearchedDisk(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(),
                                          *searched);
}

bool RecorderForbidden(const QString& path, const platform::Volume* searched) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return RecorderForbidden(path, searched, text.str());
}

}  // namespace quorvel
