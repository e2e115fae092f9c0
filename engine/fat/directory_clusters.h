#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/io/found_file.h"

namespace norvex {

// What one file or folder entry of a recognised directory cluster says.
struct DirectoryEntryName {
    // The long name when its long-name entries are intact (their checksum matches the short name),
    // else the short name as the quick search shows a file (NAME.EXT, the full stop also when there
    // is no extension) or names a folder (NAME, or NAME.EXT), with the lower-case flags of byte 12.
    std::u16string LongName;
    // 8-bit short name field, trimmed. A deleted entry keeps 0xE5 as its first byte unless its long
    // name is intact: the long name's checksum then gives the byte back. A live name's stored 0x05
    // is the 0xE5 it stands for.
    std::string Name;
    // 8-bit, upper case, no dot; from the long name when there is one, else the short extension.
    std::string Extension;
    std::shared_ptr<const FolderPath> Folder;  // the rebuilt path of the directory that lists it
    std::uint32_t FirstCluster = 0;
    std::uint32_t Size = 0;
    std::uint8_t Attributes = 0;
    bool Deleted = false;  // the entry's first byte is 0xE5
};

// Gives a found file the names, folder and attributes an entry lists for it.
void TakeEntryName(FoundFile& file, const DirectoryEntryName& entry);

// Directory clusters found in the data area by the full analysis. A quick format rewrites the boot
// sector, the FATs and the root directory, but the clusters of the old subdirectories stay where
// they were; each begins with its "." and ".." entries. Offer keeps what such clusters list; Finish
// rebuilds the folder tree from their ".." links and the folder entries of their listings, so carved
// files can be given their names and folders, and files the carver did not find can be listed.
//
// Only the first cluster of a directory is recognised: its later clusters have no "." entry and look
// like any other data, so the entries they hold are not known here.
//
// Memory and time are bounded whatever a card holds (see Limits): past a bound, clusters are still
// answered for, but what they list is not kept. Folder paths stop growing past kMaxPathDepth levels,
// kMaxPathLength characters or the total path budget: such a folder shares the path of its deepest
// ancestor that fits, as the quick search shows folders too deep to name. The ".." chains are followed
// without recursion, and a chain that loops is cut, so a crafted card cannot hang Finish or exhaust
// the stack.
//
// Not thread-safe: the caller serialises Offer. NameFor and Unclaimed answer after Finish, and the
// pointers they give stay valid as long as the object.
class DirectoryClusters {
public:
    struct Limits {
        // Directory clusters kept, each about 40 bytes, plus a folder path each at Finish.
        std::size_t MaxDirectories = std::size_t{1} << 18;
        // File and folder entries kept, each about 200 bytes with an 8.3 name: a card that fills
        // the bound costs about 200 MiB, the other bounds add at most about 100 MiB.
        std::size_t MaxEntries = std::size_t{1} << 20;
        // UTF-16 units of long names kept over all entries (32 MiB); past it an entry keeps the
        // short form of its name. One long name has at most 255 units.
        std::size_t MaxNameUnits = std::size_t{1} << 24;
        // Characters of folder paths built over all folders (about 48 MiB in both forms); past it a
        // folder shares its parent's path.
        std::size_t MaxPathUnits = std::size_t{1} << 24;
    };

    // `clusterLimit`: one past the volume's last cluster number; entries naming clusters outside
    // 2..clusterLimit-1 are ignored.
    explicit DirectoryClusters(std::uint32_t clusterLimit);
    DirectoryClusters(std::uint32_t clusterLimit, const Limits& limits);

    // FAT32 keeps the root directory in a cluster, and some writers put that cluster rather than 0
    // into the ".." of the root's subdirectories; such a ".." then counts as the root.
    void SetRootCluster(std::uint32_t cluster) { RootCluster = cluster; }

    // A cheap test on the first 64 bytes, so the scan can skip Offer for nearly every cluster: the
    // cluster begins with "." and ".." entries that have the directory attribute.
    static bool MayStart(const std::uint8_t* data, std::uint32_t length);

    // The path of a directory whose first cluster is `cluster`, known from elsewhere (the walk of the
    // live tree): that folder, and the folders under it, are shown there rather than rebuilt.
    void SetKnownFolder(std::uint32_t cluster, std::shared_ptr<const FolderPath> folder);

    // A cheap test for a cluster that may hold directory entries without beginning a directory (a
    // later cluster of one): its first slot could be a used or deleted entry.
    static bool MayHoldEntries(const std::uint8_t* data, std::uint32_t length);

    // A cluster of entries that does not begin a directory: a later cluster of a directory whose
    // chain is gone. Taken only when every slot up to the end marker (or the cluster's end) is an
    // entry a directory would hold and at least one names a file or folder of the volume; what it
    // lists then belongs to a numbered folder of its own, since nothing tells which directory it
    // continued. True when taken.
    bool OfferLoose(std::uint32_t cluster, const std::uint8_t* data, std::uint32_t length);

    // One cluster of the scan (any order, each at most once; `cluster` is the volume's own cluster
    // number, `data` its `length` bytes). True when it is a directory cluster: a "." entry whose
    // cluster is `cluster` and a ".." entry naming 0 or a cluster of the volume, both with the
    // directory attribute and blank-padded names. Then its entries are kept up to the end marker,
    // the cluster's end or the first entry no directory would hold, whichever comes first; entries
    // naming clusters outside the volume are passed over. A cluster offered again is answered for
    // but kept once. After Finish nothing more is taken.
    bool Offer(std::uint32_t cluster, const std::uint8_t* data, std::uint32_t length);

    // When every cluster was offered: rebuilds the folder tree.
    //  - A directory's parent is the directory its ".." names (0, or the root cluster: the root). A
    //    ".." naming a cluster that was not recognised makes that cluster an unknown folder. Its name
    //    and parent come from a folder entry naming it in some recognised listing, when there is one
    //    (chosen as in NameFor, without the size).
    //  - A directory's name is the folder entry of its parent's listing that names its cluster: a live
    //    one before a deleted one, then the newer write date and time, then the later one in the
    //    listing.
    //  - A folder of the root (".." is the root) without a name that lists a folder named the way
    //    cameras name theirs (100CANON, 101_PANA: three digits 100-999, then five of A-Z, 0-9, '_') is
    //    "DCIM", where camera file systems always put those.
    //  - Every other folder without a name is "Folder1", "Folder2"..., numbered in the order of their
    //    clusters.
    //  - A ".." chain that comes back to itself is cut at the folder of the loop with the lowest
    //    cluster, which is put at the root.
    void Finish();

    // The file entry (not a folder, size > 0) naming `startCluster` as its first cluster, nullptr
    // when none. When several do, the first of these wins: a live entry, one whose size equals
    // `length`, the newer write date and time, the directory with the higher cluster number, the later
    // entry in its listing. These do not depend on the order in which clusters were offered.
    const DirectoryEntryName* NameFor(std::uint32_t startCluster, std::uint64_t length) const;

    // Every file entry (not a folder, size > 0) whose first cluster is not in `claimed` (sorted
    // ascending) and for which `isFree(firstCluster)` is true, one per first cluster (chosen as in
    // NameFor, without the size), in the order of their first clusters.
    std::vector<const DirectoryEntryName*> Unclaimed(std::span<const std::uint32_t> claimed,
                                                     const std::function<bool(std::uint32_t)>& isFree) const;

    // The directory clusters kept (at most Limits::MaxDirectories).
    std::size_t directoryCount() const { return Directories.size(); }

private:
    struct Directory {
        std::uint32_t cluster = 0;
        std::uint32_t parentCluster = 0;  // what ".." says
        std::shared_ptr<const FolderPath> folder;
        // Long-name parts the cluster ends with, whose short entry went on in the directory's next
        // cluster.
        std::vector<std::array<std::uint8_t, 32>> trailingParts;
        // A loose cluster: its first entry, when no long-name part stands before it (the parts may end
        // another cluster), and that entry's index; and the directory it turned out to continue.
        std::array<std::uint8_t, 32> leadEntry{};
        std::uint32_t leadIndex = kNoEntry;
        std::uint32_t continues = kNoEntry;
    };
    static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
    // Joins loose clusters to the directories whose last long name their first entry completes.
    void JoinLooseClusters();
    void KeepTrailingParts(std::uint32_t directory, std::span<const std::uint8_t* const> parts);
    // What an entry's preference and folder need besides its names.
    struct EntryPlace {
        std::uint32_t directory = 0;  // index into Directories
        std::uint32_t slot = 0;       // entry number within the cluster
        std::uint32_t stamp = 0;      // write date (high half) and time (low half)
    };
    // A folder entry of some listing, with its 8-bit name as folder paths show it.
    struct FolderEntry {
        std::uint32_t entry = 0;  // index into Entries
        std::string name8;
    };

    bool keepEntry(std::uint32_t directory, std::uint32_t slot, const std::uint8_t* entry,
                   std::span<const std::uint8_t* const> longNameParts);
    bool prefer(std::uint32_t a, std::uint32_t b, std::uint64_t length, bool useLength) const;
    std::uint32_t bestOf(std::span<const std::uint32_t> group, std::uint64_t length, bool useLength) const;

    std::uint32_t ClusterLimit;
    std::uint32_t RootCluster = 0;
    Limits Bounds;
    bool Finished = false;
    std::size_t NameUnits = 0;

    std::vector<Directory> Directories;
    std::vector<DirectoryEntryName> Entries;
    std::vector<EntryPlace> Places;  // one per entry
    std::vector<FolderEntry> Folders;
    std::unordered_map<std::uint32_t, std::uint32_t> DirectoryByCluster;  // into Directories
    std::unordered_map<std::uint32_t, std::shared_ptr<const FolderPath>> KnownFolders;
    // After Finish: indexes into Entries of the file entries, by first cluster.
    std::vector<std::uint32_t> FilesByCluster;
};

}  // namespace norvex
