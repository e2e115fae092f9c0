/*
 * Appends runs end to end so that each run's Virtual start is the map's size before it was added.
 * locate() and through() turn virtual positions into real ones by binary search over those starts.
 * virtualOf() goes the other way: it uses binary search while the runs keep the real volume's
 * order, and a linear scan once append has seen a run start before the previous one's end.
 */
#include "engine/io/extent_map.h"

#include <algorithm>

namespace norvex {

void ExtentMap::append(std::uint64_t real, std::uint64_t length) {
    if (length == 0) {
        return;
    }
    // Joins only when the new bytes begin exactly where the last run ends. For example,
    // append(100,50) then append(150,10) leaves one run covering real 100..159.
    if (!Runs.empty() && Runs.back().Real + Runs.back().Length == real) {
        Runs.back().Length += length;
    } else {
        // A run starting below the previous run's end breaks real order, as append(0,10) after the
        // runs above would. virtualOf then falls back to its linear scan.
        if (!Runs.empty() && real < Runs.back().Real + Runs.back().Length) {
            RealOrdered = false;
        }
        Runs.push_back({Size, real, length});
    }
    Size += length;
}

bool ExtentMap::locate(std::uint64_t position, std::uint64_t& real, std::uint64_t& left) const {
    // An empty map has Size 0 and lands here, so the search below always finds a run: the first
    // run starts at virtual 0.
    if (position >= Size) {
        return false;
    }
    // The last run that starts at or before the position.
    auto after = std::upper_bound(Runs.begin(), Runs.end(), position,
                                  [](std::uint64_t p, const Run& run) { return p < run.Virtual; });
    const Run& run = *(after - 1);
    const std::uint64_t into = position - run.Virtual;
    real = run.Real + into;
    left = run.Length - into;
    return true;
}

ExtentMap ExtentMap::through(const ExtentMap& inner) const {
    ExtentMap composed;
    for (const Run& run : Runs) {
        std::uint64_t done = 0;
        while (done < run.Length) {
            std::uint64_t real = 0;
            std::uint64_t left = 0;
            // Stops at the first position `inner` cannot place, keeping what was composed so far.
            if (!inner.locate(run.Real + done, real, left)) {
                return composed;
            }
            // Each piece is cut at whichever ends first, this run or the inner run.
            const std::uint64_t piece = std::min(left, run.Length - done);
            composed.append(real, piece);
            done += piece;
        }
    }
    return composed;
}

bool ExtentMap::virtualOf(std::uint64_t real, std::uint64_t& position) const {
    if (RealOrdered) {
        auto after = std::upper_bound(Runs.begin(), Runs.end(), real,
                                      [](std::uint64_t p, const Run& run) { return p < run.Real; });
        if (after == Runs.begin()) {
            return false;
        }
        const Run& run = *(after - 1);
        // The nearest run starting at or below `real` may end before it; such a position falls in
        // a gap between runs.
        if (real - run.Real >= run.Length) {
            return false;
        }
        position = run.Virtual + (real - run.Real);
        return true;
    }
    for (const Run& run : Runs) {
        if (real >= run.Real && real - run.Real < run.Length) {
            position = run.Virtual + (real - run.Real);
            return true;
        }
    }
    return false;
}

}  // namespace norvex
