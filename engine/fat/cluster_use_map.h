#pragma once

#include <cstdint>
#include <unordered_map>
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

// The clusters one file's chain has been through, for a chain of any length on a volume of any size:
// a page of bits per 32 768 cluster numbers, made when the chain first reaches it, so a short file
// costs one page rather than a bit for every cluster of the volume.
class ChainVisits {
public:
    // Marks `cluster`; false when it was marked before.
    bool visit(std::uint32_t cluster) {
        const std::uint32_t pageIndex = cluster >> kPageShift;
        if (Last == nullptr || pageIndex != LastIndex) {
            auto& page = Pages[pageIndex];
            if (page.empty()) {
                page.assign(kPageWords, 0);
            }
            Last = &page;
            LastIndex = pageIndex;
        }
        const std::uint32_t bit = cluster & ((1u << kPageShift) - 1);
        std::uint64_t& word = (*Last)[bit / 64];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        const bool fresh = (word & mask) == 0;
        word |= mask;
        return fresh;
    }

    void clear() {
        Pages.clear();
        Last = nullptr;
    }

private:
    static constexpr std::uint32_t kPageShift = 15;
    static constexpr std::size_t kPageWords = (std::size_t{1} << kPageShift) / 64;
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> Pages;
    std::vector<std::uint64_t>* Last = nullptr;
    std::uint32_t LastIndex = 0;
};

}  // namespace norvex
