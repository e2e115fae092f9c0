#include "engine/plugins/riff_plugin.h"

#include <array>
#include <cstring>
#include <span>

#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

struct FormType {
    const char* Form;
    const char* Extension;
};

// clang-format off
constexpr std::array<FormType, 6> kForms = {{
    {"AVI ", "avi"},
    {"WAVE", "wav"},
    {"RMID", "rmi"},
    {"RDIB", "rdi"},
    {"RMMP", "mmp"},
    {"PAL ", "pal"},
}};
// clang-format on

constexpr std::size_t kHeaderLength = 12;  // "RIFF", the length of what follows, the form type

}  // namespace

// The header begins "RI".
bool RiffPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'R' && second == 'I';
}

bool RiffPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* /*reader*/,
                         std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                         std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                         std::uint32_t* startCluster) {
    *size = 0;
    std::span<const std::uint8_t> bytes(data, available);
    if (available < kHeaderLength || !bytesEqual(bytes, 0, "RIFF", 4)) {
        return true;
    }
    // The header's field counts the bytes after itself; summed in 64 bits, so a field near 4 GiB
    // cannot wrap round to a tiny file.
    const std::uint64_t length = std::uint64_t{readLe32(bytes, 4)} + 8;
    // The file must end before the scan does; a cluster at or past the limit has nothing left.
    if (clusterSize == 0 || cluster >= limit || length / clusterSize >= std::uint64_t{limit} - cluster) {
        return true;
    }
    const char* found = nullptr;
    for (const auto& form : kForms) {
        if (bytesEqual(bytes, 8, form.Form, 4)) {
            found = form.Extension;
            break;
        }
    }
    if (found == nullptr) {
        return true;
    }
    *size = length;
    *extension = found;
    return Host.notify(nullptr, found, kTypeRiff, length, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateRiffPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<RiffPlugin>(callback, userData);
}

}  // namespace norvex
