#pragma once

#include <cstdint>

namespace norvex {

class VolumeReader;

// The reading window a plug-in opens on the examined cluster: reads and skips may not pass the end
// of the scan's clusters, and the reader goes back where it was when the window closes, on every
// path out of the plug-in.
class ClusterWindow {
public:
    ClusterWindow(VolumeReader* reader, std::uint32_t cluster, std::uint32_t limit,
                  std::uint32_t clusterSize);
    ~ClusterWindow();
    ClusterWindow(const ClusterWindow&) = delete;
    ClusterWindow& operator=(const ClusterWindow&) = delete;

    // True only when the whole block lies before the bound and the reader delivers all of it.
    bool Read(void* buffer, std::uint64_t count);
    // Moves by `distance` when the target does not pass the bound; otherwise stays and answers false.
    bool Skip(std::int64_t distance);
    // Bytes from the start of the examined cluster to the reader's position.
    std::uint64_t Offset() const;

    std::uint64_t bound() const { return Bound; }

private:
    VolumeReader* Reader;
    std::uint64_t Bound;
    std::uint64_t WindowStart;
    std::uint64_t SavedPosition;
};

}  // namespace norvex
