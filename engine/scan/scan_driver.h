#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/io/found_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

class VolumeReader;

// Offers every cluster from 2 up to `limit` to the plug-ins in their order, reading blocks of
// `bufferSize` bytes (whole clusters) through `reader`; appends a found file for every file a plug-in
// reports and the host keeps, and tells the host after every cluster how far the scan has come.
// Answers true whenever the scan ran, also when the host stopped it.
bool RunSignatureScan(VolumeReader& reader, std::uint32_t clusterSize, std::uint32_t limit,
                      std::span<const std::unique_ptr<Plugin>> plugins, ScanCallback callback,
                      std::uintptr_t userData, std::uint32_t bufferSize, std::vector<FoundFile>& found);

}  // namespace norvex
