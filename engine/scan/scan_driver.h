#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/io/found_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

class VolumeReader;

// Something that wants to see clusters of the scan besides the plug-ins, without reporting files:
// Wants decides from the cluster's first bytes, Observe then gets the whole cluster. Both run on the
// scan's thread, cluster after cluster in order.
class ClusterObserver {
public:
    virtual ~ClusterObserver() = default;
    // The first bytes of the clusters Wants may take; the scan asks it about no other.
    std::array<bool, 256> Leads{};
    virtual bool Wants(const std::uint8_t* data, std::uint32_t available) const = 0;
    virtual void Observe(std::uint32_t cluster, const std::uint8_t* data, std::uint32_t clusterSize) = 0;
};

// How the scan goes about its work; what it finds is the same either way.
struct ScanTuning {
    // Threads doing the scan's work: with more than one, the scan reads ahead and the plug-ins judge
    // the clusters ahead (decode pictures) on the others. 1: everything on the calling thread.
    unsigned Threads = 1;
    // Leave out, for each cluster, the plug-ins that its first two bytes rule out.
    bool LeadIndex = true;
    // Offered every whole cluster before the plug-ins; null: none.
    ClusterObserver* Observer = nullptr;
    // Set to true when the host stops the scan; null: not told.
    bool* Stopped = nullptr;
};

// The threads a scan uses: NORVEX_SCAN_THREADS when it holds a number from 1 to 256, else one per
// core.
unsigned DefaultScanThreads();

// Offers every cluster from 2 up to `limit` to the plug-ins in their order, reading blocks of
// `bufferSize` bytes (whole clusters) through `reader`; appends a found file for every file a plug-in
// reports and the host keeps, and tells the host after every cluster how far the scan has come.
// Answers true whenever the scan ran, also when the host stopped it.
bool RunSignatureScan(VolumeReader& reader, std::uint32_t clusterSize, std::uint32_t limit,
                      std::span<const std::unique_ptr<Plugin>> plugins, ScanCallback callback,
                      std::uintptr_t userData, std::uint32_t bufferSize, std::vector<FoundFile>& found,
                      const ScanTuning& tuning = {});

}  // namespace norvex
