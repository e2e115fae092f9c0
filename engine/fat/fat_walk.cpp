#include "engine/fat/fat_walk.h"

#include <cstring>
#include <utility>

#include "engine/fat/fat_chain.h"
#include "engine/fat/fat_entry.h"
#include "engine/include/norvex.h"
#include "engine/platform/text_codec.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// A directory holds at most 65536 entries; one with more distinct names than that is a damaged chain
// whose names vouch for nothing.
constexpr std::size_t kMaxWitnessKeys = 65536;

bool isLongNameEntry(const std::uint8_t* entry) {
    // A long-name entry whose last four bytes are zero is taken for a short entry.
    return entry[11] == kAttrLongName && readLe32(entryBytes(entry), 28) != 0;
}

// Appends one run of a long-name entry's characters; a run ends at the first 0x0000 or 0xFFFF.
void appendRun(std::u16string& out, const std::uint8_t* entry, std::size_t offset, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto c = static_cast<char16_t>(readLe16(entryBytes(entry), offset + 2 * i));
        if (c == 0x0000 || c == 0xFFFF) {
            break;
        }
        out.push_back(c);
    }
}

bool isAsciiLetterOrDigit(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Name bytes 1-3 and the extension: what a deleted short name and a live sibling must share.
std::uint64_t initialKey(const std::uint8_t* entry) {
    constexpr std::size_t kKeyBytes[] = {1, 2, 3, 8, 9, 10};
    std::uint64_t key = 0;
    for (std::size_t i : kKeyBytes) {
        key = (key << 8) | entry[i];
    }
    return key;
}

}  // namespace

void LostInitials::noteLive(const std::uint8_t* entry) {
    // Asking for a letter or digit first also rules out deleted entries, the dot entries and names
    // whose 0xE5 first byte is written 0x05; the label bit rules out long-name parts and the label.
    if (Overflowed || !isAsciiLetterOrDigit(entry[0]) || (entry[11] & kAttrVolumeLabel) != 0) {
        return;
    }
    std::uint64_t key = initialKey(entry);
    auto it = Witnesses.find(key);
    if (it != Witnesses.end()) {
        if (it->second != entry[0]) {
            it->second = 0;
        }
        return;
    }
    if (Witnesses.size() >= kMaxWitnessKeys) {
        Overflowed = true;
        Witnesses.clear();
        return;
    }
    Witnesses.emplace(key, entry[0]);
}

void LostInitials::noteDeleted(const std::uint8_t* entry, std::size_t foundIndex) {
    Candidates.emplace_back(initialKey(entry), foundIndex);
}

void LostInitials::resolve(std::vector<FoundFile>& found) {
    if (!Overflowed) {
        for (const auto& [key, index] : Candidates) {
            auto it = Witnesses.find(key);
            if (it != Witnesses.end() && index < found.size()) {
                found[index].GuessedInitial = static_cast<char>(it->second);
            }
        }
    }
    Witnesses.clear();
    Candidates.clear();
    Overflowed = false;
}

bool IsPlausibleEntry(const std::uint8_t* entry, std::uint32_t totalClusters) {
    std::uint8_t attributes = entry[11];
    if (attributes == kAttrLongName) {
        return true;
    }
    if (attributes >= 0x40) {
        return false;
    }
    if (entryFirstCluster(entry) >= totalClusters) {
        return false;
    }
    for (int i = 0; i < 11; ++i) {
        std::uint8_t b = entry[i];
        if (b < 0x20 || std::strchr("*\\/\"<>?:|", b) != nullptr) {
            return false;
        }
    }
    return true;
}

FatWalk::FatWalk(VolumeReader& reader, const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                 ClusterUseMap& clusterUseMap, std::int32_t options, std::vector<FoundFile>& found)
    : Reader(reader),
      Geometry(geometry),
      Fat(fat),
      UseMap(clusterUseMap),
      Options(options),
      Found(found),
      Visited(std::max<std::uint64_t>(geometry.FatEntryCount(fat.size()), geometry.ClusterLimit) + 2) {}

void FatWalk::Run() {
    clearLongName();
    auto root = std::make_shared<const FolderPath>();
    if (Geometry.FatType == 32) {
        enterDirectory(Geometry.RootCluster, false, false, std::move(root));
    } else {
        enterDirectory(0, true, false, std::move(root));
    }
    while (!Stack.empty()) {
        step();
    }
    clearLongName();
}

bool FatWalk::enterDirectory(std::uint32_t cluster, bool rootRegion, bool deletedMode,
                             std::shared_ptr<const FolderPath> folder) {
    // A directory whose first cluster was walked already (a loop, or a cluster claimed twice) is not
    // walked again.
    if (!rootRegion && UseMap.test(cluster)) {
        return false;
    }
    if (!rootRegion && Entered != nullptr) {
        Entered->emplace_back(cluster, folder);
    }
    Frame frame;
    frame.rootRegion = rootRegion;
    frame.deletedMode = deletedMode;
    frame.cluster = cluster;
    frame.folder = std::move(folder);
    Stack.push_back(std::move(frame));
    return true;
}

void FatWalk::leaveDirectory() {
    Frame& frame = Stack.back();
    frame.initials.resolve(Found);
    Stack.pop_back();
    // Back in the parent: the directory entry we descended from was a short entry, after which the
    // accumulator starts afresh.
    clearLongName();
}

void FatWalk::step() {
    Frame& frame = Stack.back();
    if (!frame.clusterStarted) {
        bool ended =
            frame.rootRegion ? frame.cluster >= Geometry.RootClusters : Geometry.IsEndOfChain(frame.cluster);
        if (ended) {
            leaveDirectory();
            return;
        }
        if (!frame.rootRegion) {
            UseMap.set(frame.cluster);
        }
        frame.clusterStarted = true;
        frame.entryOffset = 0;
    }

    std::uint32_t clusterBytes =
        frame.rootRegion ? Geometry.RootRegionPieceLength(frame.cluster) : Geometry.ClusterSize;
    if (std::uint64_t{frame.entryOffset} + kEntrySize > clusterBytes) {
        finishCluster(frame);
        return;
    }
    std::uint64_t start =
        frame.rootRegion ? Geometry.RootRegionOffset(frame.cluster) : Geometry.ClusterOffset(frame.cluster);
    Reader.Seek(static_cast<std::int64_t>(start + frame.entryOffset), 0);
    std::uint8_t entry[kEntrySize];
    std::uint32_t done = 0;
    if (!Reader.Read(entry, kEntrySize, done, true) || done != kEntrySize) {
        finishCluster(frame);
        return;
    }
    frame.hasLastEntry = true;
    std::memcpy(frame.lastEntry, entry, kEntrySize);
    if (entry[0] == 0) {
        finishCluster(frame);
        return;
    }
    frame.entryOffset += kEntrySize;
    if (frame.deletedMode && !IsPlausibleEntry(entry, Geometry.TotalClusters)) {
        leaveDirectory();
        return;
    }
    handleEntry(frame, entry);
}

void FatWalk::finishCluster(Frame& frame) {
    if (frame.deletedMode && frame.hasLastEntry &&
        !IsPlausibleEntry(frame.lastEntry, Geometry.TotalClusters)) {
        leaveDirectory();
        return;
    }
    if (frame.rootRegion) {
        ++frame.cluster;
        frame.clusterStarted = false;
        return;
    }
    // Every directory cluster is walked once: a chain that comes back to a cluster it has been
    // through (a looping FAT) ends here.
    Visited.visit(frame.cluster);
    std::uint32_t next = NextCluster(Geometry, Fat, frame.cluster, frame.deletedMode);
    if (next == kEndMarker || next == 0 || !Visited.visit(next)) {
        leaveDirectory();
        return;
    }
    frame.cluster = next;
    frame.clusterStarted = false;
}

void FatWalk::handleEntry(Frame& frame, const std::uint8_t* entry) {
    const bool directory = (entry[11] & kAttrDirectory) != 0;
    const bool longName = isLongNameEntry(entry);
    const bool deletedEntry = entry[0] == kDeletedMark;
    frame.initials.noteLive(entry);

    if (!directory) {
        if (longName) {
            addLongNamePart(entry);
        } else {
            std::uint32_t firstCluster = entryFirstCluster(entry);
            if ((deletedEntry || frame.deletedMode) && firstCluster != 0) {
                // With a long name the short name is not what the user knew the file by.
                if (deletedEntry && LongNameAccumulator.empty()) {
                    frame.initials.noteDeleted(entry, Found.size());
                }
                addFoundFile(entry, firstCluster);
            } else if ((Options & NORVEX_OPTION_CLUSTER_USE) != 0) {
                markLiveFile(firstCluster, readLe32(entryBytes(entry), 28));
            }
        }
    }

    if (!deletedEntry && !frame.deletedMode) {
        if ((Options & NORVEX_OPTION_LIVE_DIRECTORIES) != 0 && directory && !isDotEntry(entry) && !longName) {
            descend(entry, false);
            return;
        }
    } else if ((Options & NORVEX_OPTION_DELETED_DIRECTORIES) != 0 && directory && !isDotEntry(entry)) {
        descend(entry, true);
        return;
    }
    if (!longName) {
        clearLongName();
    }
}

void FatWalk::addLongNamePart(const std::uint8_t* entry) {
    // A run of more long-name entries than one name can have is no long name (a damaged or crafted
    // directory): what was collected is dropped, and the rest of the run is passed over up to the
    // next short entry. This also keeps the prepending below to at most 255 characters.
    if (LongNameOverrun) {
        return;
    }
    if (++LongNameEntries > kMaxLongNameEntries) {
        LongNameAccumulator.clear();
        LongNameOverrun = true;
        return;
    }
    // Long-name entries lie on disk last part first, so each one's text goes in front of what was
    // collected: characters 1-5, 6-11 and 12-13, each run ending at 0x0000 or 0xFFFF.
    std::u16string ordered;
    appendRun(ordered, entry, 1, 5);
    appendRun(ordered, entry, 14, 6);
    appendRun(ordered, entry, 28, 2);
    LongNameAccumulator.insert(0, ordered);
}

void FatWalk::clearLongName() {
    LongNameAccumulator.clear();
    LongNameEntries = 0;
    LongNameOverrun = false;
}

void FatWalk::addFoundFile(const std::uint8_t* entry, std::uint32_t firstCluster) {
    FoundFile file;
    file.Name = trimmedField(entry, 8);
    file.Extension = trimmedField(entry + 8, 3);
    if (!LongNameAccumulator.empty()) {
        file.LongName = LongNameAccumulator;
        auto dot = file.LongName.rfind(u'.');
        if (dot != std::u16string::npos && dot + 1 < file.LongName.size()) {
            std::u16string extension = file.LongName.substr(dot + 1);
            for (auto& c : extension) {
                c = platform::toUpperWide(c);
            }
            file.Extension = platform::wideToAnsi(extension);
        }
    } else {
        file.LongName = platform::ansiToWide(file.Name + "." + file.Extension);
    }
    file.Folder = Stack.back().folder;
    file.SizeLow = readLe32(entryBytes(entry), 28);
    file.SizeHigh = 0;
    file.Attributes = entry[11];
    file.StartCluster = firstCluster;
    file.FirstCluster = kUnresolvedCluster;
    Found.push_back(std::move(file));
}

void FatWalk::markLiveFile(std::uint32_t cluster, std::uint32_t length) {
    std::uint64_t counted = 0;
    while (!Geometry.IsEndOfChain(cluster) && counted < length) {
        counted += Geometry.ClusterSize;
        // A cluster already marked was reached by an earlier chain, which marked what follows it;
        // stopping there also ends chains that loop.
        if (UseMap.test(cluster)) {
            break;
        }
        UseMap.set(cluster);
        cluster = NextCluster(Geometry, Fat, cluster, false);
    }
}

void FatWalk::descend(const std::uint8_t* entry, bool deletedMode) {
    std::string name = trimmedField(entry, 8);
    if (entry[8] != ' ' && entry[8] != 0) {
        name += ".";
        name += trimmedField(entry + 8, 3);
    }
    std::u16string nameW = LongNameAccumulator.empty() ? platform::ansiToWide(name) : LongNameAccumulator;
    clearLongName();
    // The root is the first frame, so the stack's size is the depth of the folder entered now.
    const FolderPath& parent = *Stack.back().folder;
    // Past the bounds the folder is still walked (its files are found like any others), but its path
    // stops growing: its files are shown in the deepest folder that fits.
    if (Stack.size() >= kMaxPathDepth || parent.PathW.size() + 1 + nameW.size() > kMaxPathLength ||
        parent.Path.size() + 1 + name.size() > kMaxPathLength) {
        enterDirectory(entryFirstCluster(entry), false, deletedMode, Stack.back().folder);
        return;
    }
    auto folder = std::make_shared<FolderPath>();
    folder->Path = parent.Path + '\\' + name;
    folder->PathW = parent.PathW + u'\\' + nameW;
    enterDirectory(entryFirstCluster(entry), false, deletedMode, std::move(folder));
}

}  // namespace norvex
