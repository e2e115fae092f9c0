#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norvex {

// A volume seen through a map: runs of the real volume laid end to end make one contiguous virtual
// volume. The full analysis over free space reads the free clusters this way, and a deleted file's
// data is checked this way before it is restored. Positions are bytes relative to the partition
// start on both sides.
class ExtentMap {
public:
    struct Run {
        std::uint64_t Virtual = 0;
        std::uint64_t Real = 0;
        std::uint64_t Length = 0;
    };

    // Adds `length` bytes at real position `real` after the runs so far; a run that goes on where
    // the last one ends joins it.
    void append(std::uint64_t real, std::uint64_t length);

    // The virtual volume's length.
    std::uint64_t size() const { return Size; }
    bool empty() const { return Runs.empty(); }
    std::span<const Run> runs() const { return Runs; }

    // The real position of virtual position `position` and the bytes left in its run from there;
    // false at or past the end.
    bool locate(std::uint64_t position, std::uint64_t& real, std::uint64_t& left) const;

    // This map seen through `inner`: its runs' real positions are taken as positions of the virtual
    // volume `inner` makes, and turned into positions of the volume behind it. Ends where `inner`
    // ends.
    ExtentMap through(const ExtentMap& inner) const;

    // The virtual position of real position `real`; false when no run holds it. Quick while the runs
    // keep the real volume's order, as the free clusters do.
    bool virtualOf(std::uint64_t real, std::uint64_t& position) const;

private:
    std::vector<Run> Runs;
    std::uint64_t Size = 0;
    bool RealOrdered = true;
};

}  // namespace norvex
