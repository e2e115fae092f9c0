#pragma once

#include <cstdint>
#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

class PictureStream;

// A file a plug-in recognised at the start of a stream: its length and the extension it is named by.
struct MeasuredFile {
    std::uint64_t Length = 0;
    const char* Extension = nullptr;
};

// What the photo plug-ins that measure a file over the examined clusters share: the window, the
// measurement and the notification.
using MeasureFunction = bool (*)(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Runs `measure` over a stream from `cluster` to the end of the scan's clusters and, when it
// recognises a file, sets *size and *extension and notifies the host with `type`. Answers the
// host's answer, or true when nothing was recognised.
bool ExamineMeasured(MeasureFunction measure, const HostNotifier& host, std::int32_t type,
                     VolumeReader* reader, std::uint32_t cluster, std::uint32_t limit,
                     std::uint32_t clusterSize, std::uint32_t foundCount, std::uint64_t* size,
                     const char** extension, std::uint32_t startCluster);

}  // namespace norvex
