#include "engine/fat/directory_clusters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/fat/fat_entry.h"
#include "engine/fat/fat_walk.h"
#include "engine/platform/text_codec.h"
#include "engine/util/ascii.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// A live short name whose first byte is 0xE5 stores 0x05 there, since 0xE5 marks a deleted entry.
constexpr std::uint8_t kStoredE5 = 0x05;
constexpr std::uint8_t kAttrUnused = 0x40;
constexpr std::uint8_t kLastLongNamePart = 0x40;
// Byte 12 of a short entry: the base name or the extension is shown in lower case.
constexpr std::uint8_t kLowerCaseBase = 0x08;
constexpr std::uint8_t kLowerCaseExtension = 0x10;
constexpr std::size_t kMaxLongNameUnits = 255;
// Where the 13 characters of a long-name part lie.
constexpr std::size_t kLongNameOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

constexpr std::size_t kRoot = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// "." or "..", blank-padded, with the directory attribute and nothing a directory cannot have.
bool isDirectoryDotEntry(const std::uint8_t* entry, const char* name11) {
    const std::uint8_t attributes = entry[11];
    return std::memcmp(entry, name11, 11) == 0 && (attributes & kAttrDirectory) != 0 &&
           (attributes & kAttrVolumeLabel) == 0 && attributes < kAttrUnused;
}

// Clusters ending inside a long name that a loose cluster's first entry is tried against, at most.
constexpr std::size_t kMaxJoinCandidates = 4096;
// Tries of a first entry against such a cluster, at most, over the whole volume.
constexpr std::size_t kMaxJoinAttempts = std::size_t{1} << 20;

// The quick search's plausibility test, with a live name's 0x05 read as the 0xE5 it stands for. The
// cluster range is left out: an entry pointing outside the volume is passed over, not taken for the
// end of the listing.
bool isPlausible(const std::uint8_t* entry) {
    if (entry[0] != kStoredE5) {
        return IsPlausibleEntry(entry, std::numeric_limits<std::uint32_t>::max());
    }
    std::array<std::uint8_t, kEntrySize> copy;
    std::memcpy(copy.data(), entry, kEntrySize);
    copy[0] = kDeletedMark;
    return IsPlausibleEntry(copy.data(), std::numeric_limits<std::uint32_t>::max());
}

std::uint8_t shortNameChecksum(const std::uint8_t* name11) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    }
    return sum;
}

// Each step of the checksum rotates right and adds a byte, so for the last ten bytes of a name
// exactly one first byte gives a checksum: undoing the steps from the checksum finds it.
std::uint8_t firstByteForChecksum(const std::uint8_t* name11, std::uint8_t checksum) {
    std::uint8_t sum = checksum;
    for (int i = 10; i >= 1; --i) {
        sum = static_cast<std::uint8_t>(sum - name11[i]);
        sum = static_cast<std::uint8_t>((sum << 1) | (sum >> 7));
    }
    return sum;
}

// Whether a byte can begin a short name: as the checksum always yields some byte, this is what tells
// a deleted long name that belongs to its short entry from parts left by another name.
bool isShortNameFirstByte(std::uint8_t b) {
    if (b == kStoredE5) {
        return true;
    }
    if (b <= 0x20 || b == 0x7F || b == kDeletedMark || (b >= 'a' && b <= 'z')) {
        return false;
    }
    return std::strchr("\"*+,./:;<=>?[\\]|", b) == nullptr;
}

// One part's characters, up to 0x0000 or 0xFFFF; true when all 13 are there (the part is full).
bool appendPart(std::u16string& out, const std::uint8_t* part) {
    for (std::size_t offset : kLongNameOffsets) {
        auto c = static_cast<char16_t>(readLe16(entryBytes(part), offset));
        if (c == 0x0000 || c == 0xFFFF) {
            return false;
        }
        out.push_back(c);
    }
    return true;
}

bool isLongNamePartOf(const std::uint8_t* part, std::uint8_t checksum) {
    // Byte 12 is the part's type (0 for a name) and bytes 26-27 a first cluster that is always 0.
    return part[13] == checksum && part[12] == 0 && readLe16(entryBytes(part), 26) == 0;
}

// The long name the parts before a short entry spell, when they belong to it. Live parts carry their
// sequence numbers (the first one on disk with 0x40, down to 1) and the short name's checksum. The
// parts of a deleted entry are 0xE5-marked too, so the run is taken from the short entry back over the
// parts with its checksum, up to the one that ends the name; the checksum was made over the lost first
// byte, which it gives back in `firstByte`.
bool decodeLongName(std::span<const std::uint8_t* const> parts, const std::uint8_t* entry,
                    std::u16string& out, std::uint8_t& firstByte) {
    if (parts.empty()) {
        return false;
    }
    const std::uint8_t checksum = parts.back()[13];
    std::size_t count = 0;
    if (entry[0] == kDeletedMark) {
        // The part farthest from the short entry must be the one that ends the name. Where a newer,
        // shorter name took the first slots of a deleted one, the parts left next to the old short
        // entry are full ones from the middle of its name, and would give a cut name. A deleted name
        // whose length is a multiple of 13 ends without a short part and keeps its short name.
        bool ended = false;
        for (std::size_t i = parts.size(); i-- > 0 && !ended;) {
            const std::uint8_t* part = parts[i];
            if (part[0] != kDeletedMark || !isLongNamePartOf(part, checksum)) {
                break;
            }
            ++count;
            std::u16string probe;
            ended = !appendPart(probe, part);
        }
        if (!ended) {
            return false;
        }
        firstByte = firstByteForChecksum(entry, checksum);
        if (!isShortNameFirstByte(firstByte)) {
            return false;
        }
    } else {
        std::size_t start = parts.size();
        while (start > 0 && (parts[start - 1][0] & kLastLongNamePart) == 0) {
            --start;
        }
        if (start == 0) {
            return false;
        }
        --start;
        count = parts.size() - start;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* part = parts[start + k];
            const auto sequence = static_cast<std::uint8_t>((k == 0 ? kLastLongNamePart : 0) | (count - k));
            if (part[0] != sequence || !isLongNamePartOf(part, checksum)) {
                return false;
            }
        }
        if (shortNameChecksum(entry) != checksum) {
            return false;
        }
        firstByte = entry[0];
    }
    if (count == 0 || count > kMaxLongNameEntries) {
        return false;
    }
    // The parts lie last part first: the name is read from the part next to the short entry back.
    // Only the part that ends the name may be short of its 13 characters.
    const auto run = parts.last(count);
    out.clear();
    for (std::size_t k = count; k-- > 0;) {
        if (!appendPart(out, run[k]) && k != 0) {
            return false;
        }
    }
    return !out.empty() && out.size() <= kMaxLongNameUnits;
}

std::string lowerAscii(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool isCameraFolderName(std::string_view name) {
    if (name.size() != 8 || name[0] < '1' || name[0] > '9') {
        return false;
    }
    for (std::size_t i = 1; i < 3; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    for (std::size_t i = 3; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace

DirectoryClusters::DirectoryClusters(std::uint32_t clusterLimit)
    : DirectoryClusters(clusterLimit, Limits{}) {}

DirectoryClusters::DirectoryClusters(std::uint32_t clusterLimit, const Limits& limits)
    : ClusterLimit(clusterLimit), Bounds(limits) {}

bool DirectoryClusters::MayStart(const std::uint8_t* data, std::uint32_t length) {
    return data != nullptr && length >= 2 * kEntrySize && isDirectoryDotEntry(data, ".          ") &&
           isDirectoryDotEntry(data + kEntrySize, "..         ");
}

bool DirectoryClusters::Offer(std::uint32_t cluster, const std::uint8_t* data, std::uint32_t length) {
    if (Finished || cluster < 2 || cluster >= ClusterLimit || !MayStart(data, length)) {
        return false;
    }
    // "." names the directory's own cluster: a copy of a directory's first cluster elsewhere (or the
    // start of a file that holds one) names another. ".." names the parent, 0 for the root.
    const std::uint32_t parent = entryFirstCluster(data + kEntrySize);
    if (entryFirstCluster(data) != cluster || parent == 1 || parent >= ClusterLimit) {
        return false;
    }
    if (DirectoryByCluster.contains(cluster) || Directories.size() >= Bounds.MaxDirectories) {
        return true;
    }
    const auto directory = static_cast<std::uint32_t>(Directories.size());
    Directories.emplace_back().cluster = cluster;
    Directories.back().parentCluster = parent;
    DirectoryByCluster.emplace(cluster, directory);

    // The long-name parts since the last short entry; more than a name can have are no name, so
    // only the last kMaxLongNameEntries are kept.
    std::array<const std::uint8_t*, kMaxLongNameEntries> parts{};
    std::size_t partCount = 0;
    const std::uint32_t slots = length / kEntrySize;
    for (std::uint32_t slot = 2; slot < slots; ++slot) {
        const std::uint8_t* entry = data + std::size_t{slot} * kEntrySize;
        if (entry[0] == 0) {
            break;
        }
        if (!isPlausible(entry)) {
            break;
        }
        if (entry[11] == kAttrLongName) {
            if (partCount == parts.size()) {
                std::move(parts.begin() + 1, parts.end(), parts.begin());
                --partCount;
            }
            parts[partCount++] = entry;
            continue;
        }
        keepEntry(directory, slot, entry, std::span<const std::uint8_t* const>(parts.data(), partCount));
        partCount = 0;
    }
    KeepTrailingParts(directory, std::span<const std::uint8_t* const>(parts.data(), partCount));
    return true;
}

void DirectoryClusters::SetKnownFolder(std::uint32_t cluster, std::shared_ptr<const FolderPath> folder) {
    if (!Finished && folder && KnownFolders.size() < Bounds.MaxDirectories) {
        KnownFolders.insert_or_assign(cluster, std::move(folder));
    }
}

bool DirectoryClusters::MayHoldEntries(const std::uint8_t* data, std::uint32_t length) {
    // A first byte of a name (or the deletion mark), an attribute byte below 0x40 and a cluster
    // number's high word below 0x1000: one random cluster in a few hundred passes.
    return length >= 2 * kEntrySize && data[0] >= 0x20 && data[0] != '.' && data[11] < 0x40 &&
           data[21] < 0x10;
}

bool DirectoryClusters::OfferLoose(std::uint32_t cluster, const std::uint8_t* data, std::uint32_t length) {
    if (Finished || cluster < 2 || cluster >= ClusterLimit || !MayHoldEntries(data, length) ||
        DirectoryByCluster.contains(cluster)) {
        return false;
    }
    const std::uint32_t slots = length / kEntrySize;
    std::uint32_t named = 0;
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const std::uint8_t* entry = data + std::size_t{slot} * kEntrySize;
        if (entry[0] == 0) {
            break;
        }
        if (!isPlausible(entry) || isDotEntry(entry)) {
            return false;
        }
        const std::uint32_t first = entryFirstCluster(entry);
        if (entry[11] != kAttrLongName && (entry[11] & kAttrVolumeLabel) == 0 && first >= 2 &&
            first < ClusterLimit) {
            ++named;
        }
    }
    if (named == 0) {
        return false;
    }
    if (Directories.size() >= Bounds.MaxDirectories) {
        return true;
    }
    const auto directory = static_cast<std::uint32_t>(Directories.size());
    // Its parent is unknown: it stands at the root, under a number (nothing names its cluster).
    Directories.emplace_back().cluster = cluster;
    DirectoryByCluster.emplace(cluster, directory);
    std::array<const std::uint8_t*, kMaxLongNameEntries> parts{};
    std::size_t partCount = 0;
    bool first = true;
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const std::uint8_t* entry = data + std::size_t{slot} * kEntrySize;
        if (entry[0] == 0) {
            break;
        }
        if (entry[11] == kAttrLongName) {
            if (partCount == parts.size()) {
                std::move(parts.begin() + 1, parts.end(), parts.begin());
                --partCount;
            }
            parts[partCount++] = entry;
            first = false;
            continue;
        }
        const auto index = static_cast<std::uint32_t>(Entries.size());
        if (keepEntry(directory, slot, entry,
                      std::span<const std::uint8_t* const>(parts.data(), partCount)) &&
            first) {
            std::memcpy(Directories[directory].leadEntry.data(), entry, kEntrySize);
            Directories[directory].leadIndex = index;
        }
        first = false;
        partCount = 0;
    }
    KeepTrailingParts(directory, std::span<const std::uint8_t* const>(parts.data(), partCount));
    return true;
}

void DirectoryClusters::KeepTrailingParts(std::uint32_t directory,
                                          std::span<const std::uint8_t* const> parts) {
    for (const std::uint8_t* part : parts) {
        std::array<std::uint8_t, 32> copy;
        std::memcpy(copy.data(), part, copy.size());
        Directories[directory].trailingParts.push_back(copy);
    }
}

void DirectoryClusters::JoinLooseClusters() {
    // Every loose cluster whose first entry has no long name of its own is tried against the clusters
    // that end with long-name parts: the checksum and the sequence of the parts must fit that entry.
    // A name split over two clusters is the one link a later cluster of a directory keeps with the
    // one before it.
    std::vector<std::uint32_t> ending;
    for (std::uint32_t d = 0; d < Directories.size(); ++d) {
        if (!Directories[d].trailingParts.empty()) {
            ending.push_back(d);
        }
    }
    if (ending.empty() || ending.size() > kMaxJoinCandidates) {
        return;
    }
    std::vector<const std::uint8_t*> parts;
    std::size_t attempts = 0;
    for (std::uint32_t loose = 0; loose < Directories.size() && attempts < kMaxJoinAttempts; ++loose) {
        if (Directories[loose].leadIndex == kNoEntry) {
            continue;
        }
        for (std::uint32_t d : ending) {
            if (d == loose || ++attempts > kMaxJoinAttempts) {
                continue;
            }
            parts.clear();
            for (const auto& part : Directories[d].trailingParts) {
                parts.push_back(part.data());
            }
            const std::array<std::uint8_t, 32> lead = Directories[loose].leadEntry;
            std::u16string longName;
            std::uint8_t firstByte = 0;
            if (!decodeLongName(parts, lead.data(), longName, firstByte)) {
                continue;
            }
            // The entry again, now with its long name; the one kept without it names nothing.
            const std::uint32_t old = Directories[loose].leadIndex;
            if (keepEntry(loose, Places[old].slot, lead.data(), parts)) {
                Entries[old].FirstCluster = 0;
            }
            Directories[loose].continues = d;
            break;
        }
    }
}

bool DirectoryClusters::keepEntry(std::uint32_t directory, std::uint32_t slot, const std::uint8_t* entry,
                                  std::span<const std::uint8_t* const> longNameParts) {
    const std::uint8_t attributes = entry[11];
    const bool folder = (attributes & kAttrDirectory) != 0;
    const std::uint32_t firstCluster = entryFirstCluster(entry);
    const std::uint32_t size = readLe32(entryBytes(entry), 28);
    if ((attributes & kAttrVolumeLabel) != 0 || isDotEntry(entry) || firstCluster < 2 ||
        firstCluster >= ClusterLimit || (!folder && size == 0) || Entries.size() >= Bounds.MaxEntries) {
        return false;
    }

    const bool deleted = entry[0] == kDeletedMark;
    std::array<std::uint8_t, 11> shortName;
    std::memcpy(shortName.data(), entry, shortName.size());
    std::u16string longName;
    std::uint8_t firstByte = entry[0];
    bool hasLongName = false;
    if (decodeLongName(longNameParts, entry, longName, firstByte)) {
        shortName[0] = firstByte;
        hasLongName = longName.size() <= Bounds.MaxNameUnits - std::min(NameUnits, Bounds.MaxNameUnits);
    }
    if (hasLongName) {
        NameUnits += longName.size();
    }
    if (shortName[0] == kStoredE5) {
        shortName[0] = kDeletedMark;
    }

    DirectoryEntryName name;
    name.Name = trimmedField(shortName.data(), 8);
    const std::string shortExtension = trimmedField(shortName.data() + 8, 3);
    name.Extension = upperAscii(shortExtension);
    if (hasLongName) {
        // As the quick search does: the extension is what follows the long name's last full stop.
        auto dot = longName.rfind(u'.');
        if (dot != std::u16string::npos && dot + 1 < longName.size()) {
            std::u16string extension = longName.substr(dot + 1);
            for (auto& c : extension) {
                c = platform::toUpperWide(c);
            }
            name.Extension = platform::wideToAnsi(extension);
        }
        name.LongName = std::move(longName);
    } else {
        const std::uint8_t caseFlags = entry[12];
        std::string base = (caseFlags & kLowerCaseBase) != 0 ? lowerAscii(name.Name) : name.Name;
        std::string extension =
            (caseFlags & kLowerCaseExtension) != 0 ? lowerAscii(shortExtension) : shortExtension;
        // Files as the quick search lists them, folders as it names them in paths.
        std::string shown = folder && extension.empty() ? base : base + "." + extension;
        name.LongName = platform::ansiToWide(shown);
    }
    name.FirstCluster = firstCluster;
    name.Size = size;
    name.Attributes = attributes;
    name.Deleted = deleted;

    const auto index = static_cast<std::uint32_t>(Entries.size());
    const auto bytes = entryBytes(entry);
    const std::uint32_t stamp = (std::uint32_t{readLe16(bytes, 24)} << 16) | readLe16(bytes, 22);
    if (folder) {
        Folders.push_back({index, shortExtension.empty() ? name.Name : name.Name + "." + shortExtension});
    }
    Entries.push_back(std::move(name));
    Places.push_back({directory, slot, stamp});
    return true;
}

bool DirectoryClusters::prefer(std::uint32_t a, std::uint32_t b, std::uint64_t length, bool useLength) const {
    const DirectoryEntryName& x = Entries[a];
    const DirectoryEntryName& y = Entries[b];
    if (x.Deleted != y.Deleted) {
        return !x.Deleted;
    }
    if (useLength && (x.Size == length) != (y.Size == length)) {
        return x.Size == length;
    }
    const EntryPlace& p = Places[a];
    const EntryPlace& q = Places[b];
    if (p.stamp != q.stamp) {
        return p.stamp > q.stamp;
    }
    if (p.directory != q.directory) {
        return Directories[p.directory].cluster > Directories[q.directory].cluster;
    }
    return p.slot > q.slot;
}

std::uint32_t DirectoryClusters::bestOf(std::span<const std::uint32_t> group, std::uint64_t length,
                                        bool useLength) const {
    std::uint32_t best = group.front();
    for (std::uint32_t candidate : group.subspan(1)) {
        if (prefer(candidate, best, length, useLength)) {
            best = candidate;
        }
    }
    return best;
}

void DirectoryClusters::Finish() {
    if (Finished) {
        return;
    }
    Finished = true;
    JoinLooseClusters();

    // The folder tree's nodes: the recognised directories (node i is Directories[i]), then the
    // clusters their ".." names that were not recognised.
    struct Node {
        std::uint32_t cluster = 0;
        std::size_t parent = kRoot;
        std::size_t directory = kNone;
        bool atRoot = false;  // ".." names the root
        bool named = false;
        std::string name8;
        std::u16string nameW;
        std::size_t levels = 0;
        std::shared_ptr<const FolderPath> path;
    };
    std::vector<Node> nodes(Directories.size());
    std::unordered_map<std::uint32_t, std::size_t> nodeByCluster(DirectoryByCluster.begin(),
                                                                 DirectoryByCluster.end());
    for (std::size_t i = 0; i < Directories.size(); ++i) {
        nodes[i].cluster = Directories[i].cluster;
        nodes[i].directory = i;
    }
    for (std::size_t i = 0; i < Directories.size(); ++i) {
        const std::uint32_t parent = Directories[i].parentCluster;
        if (parent == 0 || (RootCluster != 0 && parent == RootCluster)) {
            nodes[i].atRoot = true;
            continue;
        }
        auto [it, added] = nodeByCluster.emplace(parent, nodes.size());
        if (added) {
            Node unknown;
            unknown.cluster = parent;
            nodes.push_back(std::move(unknown));
        }
        nodes[i].parent = it->second;
    }

    // Folder entries by the cluster they name.
    std::vector<std::uint32_t> folderOrder(Folders.size());
    for (std::uint32_t i = 0; i < folderOrder.size(); ++i) {
        folderOrder[i] = i;
    }
    std::sort(folderOrder.begin(), folderOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
        return Entries[Folders[a].entry].FirstCluster < Entries[Folders[b].entry].FirstCluster;
    });
    auto setName = [&](Node& node, const FolderEntry& folder) {
        node.named = true;
        node.name8 = folder.name8;
        node.nameW = Entries[folder.entry].LongName;
    };
    std::vector<std::uint32_t> candidates;
    for (std::size_t i = 0; i < folderOrder.size();) {
        const std::uint32_t named = Entries[Folders[folderOrder[i]].entry].FirstCluster;
        std::size_t end = i;
        while (end < folderOrder.size() && Entries[Folders[folderOrder[end]].entry].FirstCluster == named) {
            ++end;
        }
        auto found = nodeByCluster.find(named);
        if (found != nodeByCluster.end()) {
            Node& node = nodes[found->second];
            // A recognised directory is named only in the listing its ".." names; a cluster only
            // known from a ".." takes its name and parent from whichever listing names it.
            const bool recognised = node.directory != kNone;
            const bool parentListed =
                recognised && node.parent != kRoot && nodes[node.parent].directory != kNone;
            candidates.clear();
            for (std::size_t k = i; k < end; ++k) {
                const std::uint32_t entry = Folders[folderOrder[k]].entry;
                if (!recognised ||
                    (parentListed && Places[entry].directory == nodes[node.parent].directory)) {
                    candidates.push_back(entry);
                }
            }
            if (!candidates.empty()) {
                const std::uint32_t best = bestOf(candidates, 0, false);
                for (std::size_t k = i; k < end; ++k) {
                    if (Folders[folderOrder[k]].entry == best) {
                        setName(node, Folders[folderOrder[k]]);
                    }
                }
                if (!recognised) {
                    node.parent = Places[best].directory;
                }
            }
        }
        i = end;
    }

    // Camera file systems keep their numbered folders in DCIM at the root, so a root folder whose
    // entry went with the root directory but that lists such a folder is DCIM.
    std::vector<bool> holdsCameraFolder(Directories.size(), false);
    for (const FolderEntry& folder : Folders) {
        const DirectoryEntryName& entry = Entries[folder.entry];
        if (isCameraFolderName(folder.name8) || isCameraFolderName(platform::wideToAnsi(entry.LongName))) {
            holdsCameraFolder[Places[folder.entry].directory] = true;
        }
    }
    std::vector<std::size_t> byCluster(nodes.size());
    for (std::size_t i = 0; i < byCluster.size(); ++i) {
        byCluster[i] = i;
    }
    std::sort(byCluster.begin(), byCluster.end(),
              [&](std::size_t a, std::size_t b) { return nodes[a].cluster < nodes[b].cluster; });
    std::size_t numbered = 0;
    for (std::size_t i : byCluster) {
        Node& node = nodes[i];
        if (node.named || (node.directory != kNone && Directories[node.directory].continues != kNoEntry) ||
            KnownFolders.contains(node.cluster)) {
            continue;
        }
        if (node.atRoot && node.directory != kNone && holdsCameraFolder[node.directory]) {
            node.name8 = "DCIM";
        } else {
            node.name8 = "Folder" + std::to_string(++numbered);
        }
        node.nameW = platform::ansiToWide(node.name8);
    }

    // Paths, parents first. A node's ancestors are gathered on an explicit stack; reaching a node
    // already on it means the ".." links loop, and the loop is cut at its node with the lowest
    // cluster, which goes to the root.
    auto root = std::make_shared<const FolderPath>();
    std::size_t pathUnits = 0;
    enum : std::uint8_t { kUnseen, kOnStack, kDone };
    std::vector<std::uint8_t> state(nodes.size(), kUnseen);
    std::vector<std::size_t> stackIndex(nodes.size(), 0);
    auto resolve = [&](std::size_t i) {
        Node& node = nodes[i];
        if (auto known = KnownFolders.find(node.cluster); known != KnownFolders.end()) {
            node.path = known->second;
            node.levels =
                static_cast<std::size_t>(std::count(node.path->Path.begin(), node.path->Path.end(), '\\'));
            state[i] = kDone;
            return;
        }
        const bool atTop = node.parent == kRoot;
        const std::shared_ptr<const FolderPath>& parentPath = atTop ? root : nodes[node.parent].path;
        const std::size_t parentLevels = atTop ? 0 : nodes[node.parent].levels;
        const std::size_t length8 = parentPath->Path.size() + 1 + node.name8.size();
        const std::size_t lengthW = parentPath->PathW.size() + 1 + node.nameW.size();
        if (parentLevels < kMaxPathDepth && length8 <= kMaxPathLength && lengthW <= kMaxPathLength &&
            length8 + lengthW <= Bounds.MaxPathUnits - std::min(pathUnits, Bounds.MaxPathUnits)) {
            auto path = std::make_shared<FolderPath>();
            path->Path = parentPath->Path + '\\' + node.name8;
            path->PathW = parentPath->PathW + u'\\' + node.nameW;
            pathUnits += length8 + lengthW;
            node.path = std::move(path);
            node.levels = parentLevels + 1;
        } else {
            // Past the bounds the path stops growing: the folder's entries show in its deepest
            // ancestor that fits.
            node.path = parentPath;
            node.levels = parentLevels;
        }
        state[i] = kDone;
    };
    std::vector<std::size_t> stack;
    for (std::size_t start : byCluster) {
        stack.clear();
        std::size_t at = start;
        std::size_t loopStart = kNone;
        while (at != kRoot && state[at] != kDone) {
            if (state[at] == kOnStack) {
                loopStart = stackIndex[at];
                break;
            }
            state[at] = kOnStack;
            stackIndex[at] = stack.size();
            stack.push_back(at);
            at = nodes[at].parent;
        }
        // stack[k + 1] is the parent of stack[k]; the top's parent is the root or a done node, or,
        // after a loop, stack[loopStart].
        if (loopStart == kNone) {
            for (std::size_t k = stack.size(); k-- > 0;) {
                resolve(stack[k]);
            }
            continue;
        }
        std::size_t cut = loopStart;
        for (std::size_t k = loopStart; k < stack.size(); ++k) {
            if (nodes[stack[k]].cluster < nodes[stack[cut]].cluster) {
                cut = k;
            }
        }
        nodes[stack[cut]].parent = kRoot;
        for (std::size_t k = cut + 1; k-- > 0;) {
            resolve(stack[k]);
        }
        for (std::size_t k = stack.size(); k-- > cut + 1;) {
            resolve(stack[k]);
        }
    }

    for (std::size_t i = 0; i < Directories.size(); ++i) {
        Directories[i].folder = nodes[i].path;
    }
    // A later cluster of a directory lists its files in the directory's folder (a chain of them is
    // followed at most as far as there are directories, so a loop ends).
    for (std::size_t i = 0; i < Directories.size(); ++i) {
        std::uint32_t at = static_cast<std::uint32_t>(i);
        for (std::size_t steps = 0; Directories[at].continues != kNoEntry && steps < Directories.size();
             ++steps) {
            at = Directories[at].continues;
        }
        Directories[i].folder = Directories[at].folder;
    }
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        Entries[i].Folder = Directories[Places[i].directory].folder;
        if ((Entries[i].Attributes & kAttrDirectory) == 0) {
            FilesByCluster.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // By first cluster, and within one the preferred entry first.
    std::sort(FilesByCluster.begin(), FilesByCluster.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (Entries[a].FirstCluster != Entries[b].FirstCluster) {
            return Entries[a].FirstCluster < Entries[b].FirstCluster;
        }
        return prefer(a, b, 0, false);
    });
}

const DirectoryEntryName* DirectoryClusters::NameFor(std::uint32_t startCluster, std::uint64_t length) const {
    auto first = std::lower_bound(
        FilesByCluster.begin(), FilesByCluster.end(), startCluster,
        [&](std::uint32_t entry, std::uint32_t cluster) { return Entries[entry].FirstCluster < cluster; });
    auto last = first;
    while (last != FilesByCluster.end() && Entries[*last].FirstCluster == startCluster) {
        ++last;
    }
    if (first == last) {
        return nullptr;
    }
    return &Entries[bestOf(std::span<const std::uint32_t>(first, last), length, true)];
}

std::vector<const DirectoryEntryName*> DirectoryClusters::Unclaimed(
    std::span<const std::uint32_t> claimed, const std::function<bool(std::uint32_t)>& isFree) const {
    std::vector<const DirectoryEntryName*> out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < FilesByCluster.size();) {
        const std::uint32_t cluster = Entries[FilesByCluster[i]].FirstCluster;
        std::size_t end = i;
        while (end < FilesByCluster.size() && Entries[FilesByCluster[end]].FirstCluster == cluster) {
            ++end;
        }
        while (next < claimed.size() && claimed[next] < cluster) {
            ++next;
        }
        const bool isClaimed = next < claimed.size() && claimed[next] == cluster;
        if (!isClaimed && (!isFree || isFree(cluster))) {
            out.push_back(&Entries[FilesByCluster[i]]);
        }
        i = end;
    }
    return out;
}

void TakeEntryName(FoundFile& file, const DirectoryEntryName& entry) {
    file.Name = entry.Name;
    file.Extension = entry.Extension;
    file.LongName = entry.LongName;
    file.Folder = entry.Folder;
    file.Path.clear();
    file.PathW.clear();
    file.Attributes = entry.Attributes;
}

}  // namespace norvex
