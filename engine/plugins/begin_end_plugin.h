#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/scan/plugin.h"

namespace norvex {

struct MarkerDefinition;

// Where one marker definition stands in the scan: the begin cluster of an open match, and the last
// bytes of the cluster searched before, so that an end marker split across two clusters is found.
struct MarkerState {
    const MarkerDefinition* Definition = nullptr;
    std::int64_t StartPosition = -1;  // -1: no open match
    std::uint32_t StartCluster = 0;
    std::vector<std::uint8_t> Carry;  // 2 x end length - 1 bytes
};

// Formats without a length field but with a recognisable first line and last token (PDF, HTML, RTF,
// XML, MPEG video elementary streams). A match opens at a cluster that starts with a begin marker and
// completes at the cluster holding its end marker, possibly many clusters later; the file is then
// reported from its begin cluster.
class BeginEngPlugin final : public Plugin {
public:
    // An open match whose end has not turned up this far after its begin is given up.
    static constexpr std::int64_t kAbandonDistance = 209715200;  // 200 MiB

    BeginEngPlugin(ScanCallback callback, std::uintptr_t userData);

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    // The type of the definition whose match completed last; 0 before the first.
    std::int32_t GetTypeCode() const override { return CurrentType; }

    std::span<const MarkerState> states() const { return States; }

private:
    HostNotifier Host;
    std::vector<MarkerState> States;
    // For each first byte, the fewest bytes a cluster needs for a begin marker that starts with it
    // (and the three after it); more than any cluster has when none does.
    std::array<std::uint32_t, 256> FewestForBegin{};
    std::int32_t NestingDepth = 0;  // shared by the nesting definitions
    std::int32_t CurrentType = 0;
};

std::unique_ptr<Plugin> CreateBeginEngPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex
