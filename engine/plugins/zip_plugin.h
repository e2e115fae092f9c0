#pragma once

#include <cstdint>
#include <span>

#include "engine/scan/plugin.h"

namespace norvex {

class ClusterWindow;

// A listener for the ZIP walk's trace, for whoever debugs the engine: the running number of every
// record the walk looks at (0, 1, 2 ... per archive), one line each, in decimal ended by CR LF. Nobody
// listens unless a listener is set; until then the trace costs one load per archive and formats nothing.
struct ZipTraceListener {
    void (*Write)(const char* line, void* context);
    void* Context;
};

// Null stops the trace. A listener must stay valid until it has been replaced and no scan is running.
void SetZipTraceListener(const ZipTraceListener* listener);

// The walk over a ZIP archive: local file headers, then central directory headers, then the end of
// the central directory, each directly after the one before. The length runs to the end of the
// archive comment. Every notification goes out with the ZIP family's type 4.
class ZipPlugin : public Plugin {
public:
    static constexpr std::size_t kLocalHeaderSize = 30;

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

    // Called for every local file header, with the reader just after its 30 bytes, where the member's
    // name begins (the name lies inside the scan's clusters). Must leave the reader there.
    virtual void OnLocalEntry(VolumeReader* reader,
                              std::span<const std::uint8_t, kLocalHeaderSize> header) = 0;

protected:
    ZipPlugin(ScanCallback callback, std::uintptr_t userData) : Notifier(callback, userData) {}

private:
    std::uint64_t Walk(VolumeReader* reader, ClusterWindow& window);
    bool PassLocalEntry(VolumeReader* reader, ClusterWindow& window, std::uint64_t room);

    HostNotifier Notifier;
};

}  // namespace norvex
