// Fuzz target for the boot-sector probe: the input is a volume image, read in memory, and both probes
// run over it: the file-system name alone, then name, label and sizes without and with the free space
// counted from the FAT, the exFAT allocation bitmap or the NTFS $Bitmap. Nothing may be read past the
// input, the sizes must fit inside it, and both probes must agree on the file system.
//
// tests/fuzz/run_all.sh builds it with libFuzzer (cmake -DNORVEX_FUZZ=ON, clang) and runs it over
// tests/fuzz/boot_probe_corpus (made by tests/fuzz/make_corpora.sh). Linked with replay_main.cpp it is
// a plain program that ctest runs over that corpus.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "engine/volume/boot_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const norvex::ReadAt read = [&](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        if (offset > size || count > size - offset) {
            __builtin_trap();  // the probes promise to stay inside the volume
        }
        if (count != 0) {
            std::memcpy(buffer, data + offset, count);
        }
        return static_cast<std::int64_t>(count);
    };
    const std::string name = norvex::probeFsName(read, size);
    if (!name.empty() && name != "FAT" && name != "FAT16" && name != "FAT32" && name != "exFAT" &&
        name != "NTFS") {
        __builtin_trap();
    }
    for (const bool countSpace : {false, true}) {
        const std::optional<norvex::FsInfo> info = norvex::probeFileSystem(read, size, countSpace);
        if (!info) {
            continue;
        }
        if (info->fsName != name || info->totalBytes > size) {
            __builtin_trap();
        }
        if (info->spaceKnown ? (!countSpace || info->freeBytes > info->totalBytes) : info->freeBytes != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
