#pragma once

#include <functional>
#include <memory>

#include "engine/include/norvex.h"
#include "engine/io/found_file.h"
#include "engine/io/stream.h"

namespace norvex {

// Camera data is looked for in JPEG files, and in files that have neither a name nor a type.
bool WantsPictureInfo(const FoundFile& file);

// How a session reads a found file's data, and whether (after bringing it up to date) it serves the
// file's recoverability.
using DataStreamOpener = std::function<std::unique_ptr<Stream>(FoundFile&)>;
using RecoverabilityServer = std::function<bool(FoundFile&)>;

// The parts of GetFileInfo that every session shares: names (bit 0), picture information read once
// and cached with the file (bit 1), recoverability (bit 2). The caller has checked the arguments.
int FillFileInfo(FoundFile& file, FoundFileInfo& info, const DataStreamOpener& openData,
                 const RecoverabilityServer& serveRecoverability);

}  // namespace norvex
