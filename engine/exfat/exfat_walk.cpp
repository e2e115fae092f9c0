#include "engine/exfat/exfat_walk.h"

#include <algorithm>
#include <utility>

#include "engine/include/norvex.h"
#include "engine/io/found_file.h"
#include "engine/platform/text_codec.h"

namespace norvex {

namespace {

constexpr std::uint8_t kRecoverabilityLive = 4;

// The text after the name's last full stop, as UTF-8, as an NTFS session gives it.
std::string extensionOf(std::u16string_view name) {
    auto dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::string() : platform::wideToUtf8(name.substr(dot + 1));
}

bool isFileEntry(std::uint8_t type) {
    return (type & ~kExfatInUse) == (kExfatFileEntry & ~kExfatInUse);
}

}  // namespace

ExfatWalk::ExfatWalk(ExfatVolume& volume, std::int32_t options, std::vector<FoundFile>& found,
                     std::vector<ExfatFileData>& data)
    : Volume(volume),
      Options(options),
      Found(found),
      Data(data),
      Visited(std::uint64_t{volume.geometry().UsableClusters} + 2) {}

void ExfatWalk::Run() {
    const ExfatGeometry& g = Volume.geometry();
    PathW.clear();
    // The root has no length of its own: its chain ends it, or the largest size a directory may have.
    enterDirectory(g.RootCluster, std::max<std::uint64_t>(1, kExfatMaxDirectoryBytes / g.ClusterSize), true,
                   false);
    while (!Stack.empty()) {
        step();
    }
    PathW.clear();
}

bool ExfatWalk::enterDirectory(std::uint32_t first, std::uint64_t clusters, bool followFat,
                               bool deletedMode) {
    if (Stack.size() >= kMaxPathDepth) {
        return false;
    }
    // A deleted folder's cluster that the bitmap has allocated again belongs to someone else now.
    auto admit = [this, deletedMode](std::uint32_t cluster) {
        if (deletedMode && Volume.hasBitmap() && Volume.isAllocated(cluster)) {
            return false;
        }
        return Visited.visit(cluster);
    };
    Frame frame;
    frame.reader = std::make_unique<ExfatDirectoryReader>(Volume, first, clusters, followFat, admit);
    frame.deletedMode = deletedMode;
    frame.pathLength = PathW.size();
    Stack.push_back(std::move(frame));
    return true;
}

void ExfatWalk::step() {
    Frame& frame = Stack.back();
    const std::uint8_t* entry = frame.reader->NextEntry();
    if (entry == nullptr || entry[0] == kExfatEndOfDirectory) {
        PathW.resize(frame.pathLength);
        Stack.pop_back();
        return;
    }
    const std::uint8_t type = entry[0];
    if (frame.setBytes != 0) {
        // A secondary entry in the same state as the set's file entry continues it; anything else
        // breaks the set off, and is then looked at on its own: it may start the next set.
        const bool continues =
            (type & kExfatSecondary) != 0 && (type & kExfatInUse) == (frame.set[0] & kExfatInUse);
        if (continues) {
            frame.set.insert(frame.set.end(), entry, entry + kExfatEntrySize);
            if (frame.set.size() == frame.setBytes) {
                std::vector<std::uint8_t> set = std::move(frame.set);
                frame.set.clear();
                frame.setBytes = 0;
                // May push a frame: `frame` is not touched after this.
                handleSet(frame.deletedMode, set);
            }
            return;
        }
        frame.set.clear();
        frame.setBytes = 0;
    }
    if (isFileEntry(type)) {
        const std::uint32_t secondaries = entry[1];
        if (secondaries >= kExfatMinSecondaries && secondaries <= kExfatMaxSecondaries) {
            frame.set.assign(entry, entry + kExfatEntrySize);
            frame.setBytes = std::size_t{secondaries + 1} * kExfatEntrySize;
        }
    }
}

bool ExfatWalk::isReliable(const ExfatEntrySet& set) const {
    if (!set.ChecksumMatches) {
        return false;
    }
    const ExfatUpcaseTable& upcase = Volume.upcase();
    return !upcase.loaded() ||
           ExfatNameHash(set.Name, [&upcase](char16_t c) { return upcase.Upper(c); }) == set.StoredNameHash;
}

void ExfatWalk::handleSet(bool deletedMode, std::span<const std::uint8_t> entries) {
    ExfatEntrySet set;
    if (DecodeExfatEntrySet(entries, set) != ExfatSetProblem::None) {
        return;
    }
    const bool deleted = set.Deleted || deletedMode;
    const bool reliable = !deleted || isReliable(set);
    if (set.isDirectory()) {
        // A deleted folder is entered only when its set vouches for the cluster it names.
        const bool wanted = deleted ? (Options & NORVEX_OPTION_DELETED_DIRECTORIES) != 0 && reliable
                                    : (Options & NORVEX_OPTION_LIVE_DIRECTORIES) != 0;
        if (wanted) {
            descend(set, deleted);
        }
        return;
    }
    addFile(set, deleted, reliable);
}

void ExfatWalk::addFile(ExfatEntrySet& set, bool deleted, bool reliable) {
    const ExfatGeometry& g = Volume.geometry();
    // An empty file has no cluster to restore from; a set that names a cluster or a length outside the
    // heap describes no data of this volume.
    if (set.DataLength == 0 || set.FirstCluster < 2 || set.FirstCluster - 2 >= g.ClusterCount ||
        set.DataLength > g.DeclaredHeapBytes()) {
        return;
    }
    FoundFile file;
    file.Extension = extensionOf(set.Name);
    file.LongName = std::move(set.Name);
    file.PathW = PathW;
    file.SizeLow = static_cast<std::uint32_t>(set.DataLength);
    file.SizeHigh = static_cast<std::uint32_t>(set.DataLength >> 32);
    file.Attributes = static_cast<std::uint8_t>(set.Attributes & 0xFF);
    file.StartCluster = set.FirstCluster;
    file.FirstCluster = set.FirstCluster;
    file.Recoverability = deleted ? 0 : kRecoverabilityLive;
    Found.push_back(std::move(file));

    ExfatFileData data;
    data.FirstCluster = set.FirstCluster;
    data.DataLength = set.DataLength;
    data.ValidDataLength = set.ValidDataLength;
    data.NoFatChain = set.NoFatChain;
    data.Deleted = deleted;
    data.Reliable = reliable;
    Data.push_back(data);
}

void ExfatWalk::descend(const ExfatEntrySet& set, bool deleted) {
    const ExfatGeometry& g = Volume.geometry();
    if (!g.isUsableCluster(set.FirstCluster) || set.DataLength == 0 ||
        PathW.size() + 1 + set.Name.size() > kMaxPathLength) {
        return;
    }
    const std::uint64_t allocated = ExfatClustersFor(set.DataLength, g.ClusterSize);
    const std::uint64_t clusters =
        std::min(allocated, std::max<std::uint64_t>(1, kExfatMaxDirectoryBytes / g.ClusterSize));
    // A deleted folder's chain is believed only while it holds whole; otherwise its clusters are taken
    // to follow each other, as a folder written at once mostly does.
    bool followFat = !set.NoFatChain;
    if (followFat && deleted) {
        followFat = ExfatChainHolds(Volume.fat(), g, set.FirstCluster, allocated);
    }
    const std::size_t pathLength = PathW.size();
    PathW += u'\\';
    PathW += set.Name;
    if (!enterDirectory(set.FirstCluster, clusters, followFat, deleted)) {
        PathW.resize(pathLength);
        return;
    }
    Stack.back().pathLength = pathLength;
}

}  // namespace norvex
