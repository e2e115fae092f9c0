#pragma once

#include <cstdint>

#include "engine/exfat/exfat_file_reader.h"
#include "engine/exfat/exfat_volume.h"

namespace norvex {

// How likely a found file's data is intact, judged from the allocation bitmap, in FAT's codes:
// 1 none of the clusters that hold its valid bytes is allocated again; 2 the first is free but the
// second is allocated, or the file was fragmented and its chain is gone, so only the first cluster is
// known to be its own; 3 the first or a later cluster is allocated, its clusters run out of the
// volume, or its entry set failed its checksum; 4 a live file: the file system still holds it.
// Needs the bitmap for a deleted file.
std::uint8_t ExfatRecoverability(ExfatVolume& volume, ExfatFileData& file);

}  // namespace norvex
