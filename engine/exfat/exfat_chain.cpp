#include "engine/exfat/exfat_chain.h"

#include <algorithm>

#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint64_t kFatWindow = 64 * 1024;

}  // namespace

ExfatFat::ExfatFat(const platform::VolumeHandle& volume, std::uint64_t base, const ExfatGeometry& geometry)
    : Volume(volume), Base(base), Geometry(geometry) {}

std::uint32_t ExfatFat::Entry(std::uint32_t cluster) {
    const std::uint64_t at = std::uint64_t{cluster} * 4;
    if (at + 4 > Geometry.FatBytes) {
        return kExfatBadCluster;
    }
    if (WindowStart == UINT64_MAX || at < WindowStart || at + 4 > WindowStart + Window.size()) {
        const std::uint64_t start = at / kFatWindow * kFatWindow;
        const std::uint64_t length = std::min(kFatWindow, Geometry.FatBytes - start);
        Window.resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        if (!platform::readVolume(Volume, Base + Geometry.FatOffset + start, Window.data(), Window.size(),
                                  done)) {
            done = 0;
        }
        Window.resize(done);
        WindowStart = start;
        if (at + 4 > WindowStart + Window.size()) {
            return kExfatBadCluster;
        }
    }
    return readLe32(Window, static_cast<std::size_t>(at - WindowStart));
}

bool ExfatChainHolds(ExfatFat& fat, const ExfatGeometry& geometry, std::uint32_t first,
                     std::uint64_t clusters) {
    if (!geometry.isUsableCluster(first) || clusters == 0 || clusters > geometry.UsableClusters) {
        return false;
    }
    std::uint32_t c = first;
    for (std::uint64_t i = 1; i < clusters; ++i) {
        std::uint32_t next = fat.Entry(c);
        if (!geometry.isUsableCluster(next)) {
            return false;
        }
        c = next;
    }
    return fat.Entry(c) == kExfatEndOfChain;
}

ExfatClusterRuns::ExfatClusterRuns(ExfatFat& fat, const ExfatGeometry& geometry, std::uint32_t first,
                                   std::uint64_t clusters, bool followFat)
    : Fat(fat), Geometry(geometry), Current(first), Remaining(clusters), FollowFat(followFat) {
    // No file holds more clusters than the heap has: a longer one (a crafted length, a looping chain)
    // is cut at the heap's size, never read on for ever.
    if (Remaining > Geometry.UsableClusters) {
        Remaining = Geometry.UsableClusters;
        CutShort = true;
    }
}

bool ExfatClusterRuns::Next(std::uint32_t& first, std::uint32_t& count) {
    if (Remaining == 0) {
        return false;
    }
    if (!Geometry.isUsableCluster(Current)) {
        CutShort = true;
        Remaining = 0;
        return false;
    }
    // The clusters left in the usable heap from here on bound every run.
    const std::uint64_t room = std::uint64_t{Geometry.UsableClusters} + 2 - Current;
    first = Current;
    if (!FollowFat) {
        const std::uint64_t run = std::min(Remaining, room);
        count = static_cast<std::uint32_t>(run);
        Delivered += run;
        Remaining -= run;
        if (Remaining != 0) {
            CutShort = true;
            Remaining = 0;
        }
        return true;
    }
    // Along the chain while each entry names the following cluster; the entry that does not ends the
    // run and tells where the next one starts.
    std::uint64_t run = 1;
    std::uint32_t last = Current;
    std::uint32_t next = kExfatEndOfChain;
    while (true) {
        next = run < Remaining ? Fat.Entry(last) : kExfatEndOfChain;
        if (run >= Remaining || next != last + 1 || run >= room) {
            break;
        }
        last = next;
        ++run;
    }
    count = static_cast<std::uint32_t>(run);
    Delivered += run;
    Remaining -= run;
    if (Remaining != 0) {
        if (next == kExfatEndOfChain || !Geometry.isUsableCluster(next)) {
            CutShort = true;
            Remaining = 0;
        } else {
            Current = next;
        }
    }
    return true;
}

}  // namespace norvex
