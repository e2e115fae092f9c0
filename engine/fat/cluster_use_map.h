#pragma once

#include <cstdint>
#include <vector>

namespace norvex {

// One bit per cluster number (bit n is bit n mod 8 of byte n / 8): clusters of walked directories
// and, when asked for, of live files. A cluster number beyond the map is never set and never found
// set.
class ClusterUseMap {
public:
    void reset(std::uint32_t totalClusters) { Bits.assign((std::uint64_t{totalClusters} + 7) / 8, 0); }

    void set(std::uint32_t cluster) {
        std::uint64_t byte = cluster / 8;
        if (byte < Bits.size()) {
            Bits[byte] |= static_cast<std::uint8_t>(1u << (cluster % 8));
        }
    }

    bool test(std::uint32_t cluster) const {
        std::uint64_t byte = cluster / 8;
        return byte < Bits.size() && (Bits[byte] & (1u << (cluster % 8))) != 0;
    }

    const std::vector<std::uint8_t>& bytes() const { return Bits; }

private:
    std::vector<std::uint8_t> Bits;
};

// A plain bit set over every cluster number a FAT can name, used to stop chain walks that come back
// to a cluster they have already been through.
class VisitedClusters {
public:
    explicit VisitedClusters(std::uint64_t count) : Bits((count + 63) / 64, 0) {}

    // Marks `cluster`; false when it was marked before. Numbers beyond the set count as never seen.
    bool visit(std::uint32_t cluster) {
        std::uint64_t word = cluster / 64;
        if (word >= Bits.size()) {
            return true;
        }
        std::uint64_t mask = std::uint64_t{1} << (cluster % 64);
        bool fresh = (Bits[word] & mask) == 0;
        Bits[word] |= mask;
        return fresh;
    }

private:
    std::vector<std::uint64_t> Bits;
};

}  // namespace norvex
