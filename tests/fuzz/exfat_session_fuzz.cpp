// Fuzz target for the exFAT session: the input is a volume image, searched through the C interface as
// the wizard's quick search runs it (every option bit), after which every found file is described
// with its names, camera data and recoverability and restored into a scratch file. An input whose
// size is a multiple of 8 is also scanned, which takes the full analysis over the exFAT heap.
//
// Random bytes almost never carry the boot region's checksum, so the target writes the right one over
// the input's sector 11 first; an input whose last byte is odd keeps its own, and the refusal is
// fuzzed as well.
//
// With libFuzzer (see README.md):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.
//       tests/fuzz/exfat_session_fuzz.cpp $(find engine -name '*.cpp') -ljpeg -ltiff -lgif -o
//       build/exfat_fuzz
//   build/exfat_fuzz -max_len=65536 -timeout=10 build/exfat-corpus tests/fuzz/exfat_corpus
// (one command line each).
// Linked with replay_main.cpp it is a plain program that runs every file of the folders it is given
// once; ctest runs it over tests/fuzz/exfat_corpus.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/exfat/exfat_boot.h"
#include "engine/include/norvex.h"

namespace {

int memoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    return fd;
}

std::u16string pathOf(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return std::u16string(path.begin(), path.end());
}

// Writes the boot region checksum the input's own sector size asks for.
void fixChecksum(std::vector<std::uint8_t>& volume) {
    const std::uint32_t sector = norvex::ExfatSectorSize(volume);
    if (sector == 0 || volume.size() < 12 * std::size_t{sector}) {
        return;
    }
    const std::uint32_t sum = norvex::ExfatBootChecksum(volume, sector);
    for (std::size_t at = 11 * std::size_t{sector}; at < 12 * std::size_t{sector}; at += 4) {
        for (int i = 0; i < 4; ++i) {
            volume[at + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
    }
}

std::uint8_t keepAll(const void*, const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uintptr_t) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int volumeFd = memoryFile("exfat_fuzz_volume");
    static const int outputFd = memoryFile("exfat_fuzz_output");
    std::vector<std::uint8_t> volume(data, data + size);
    if (size == 0 || (data[size - 1] & 1) == 0) {
        fixChecksum(volume);
    }
    if (ftruncate(volumeFd, 0) != 0 ||
        pwrite(volumeFd, volume.data(), volume.size(), 0) != static_cast<ssize_t>(volume.size())) {
        std::abort();
    }
    const std::u16string path = pathOf(volumeFd);
    const std::u16string output = pathOf(outputFd);

    NorvexSession session = FindErasedFiles(path.c_str(), 7);
    if (session != nullptr) {
        const std::int32_t count = GetFoundFilesCount(session);
        for (std::int32_t i = 0; i < count; ++i) {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = NORVEX_REQUEST_NAMES | NORVEX_REQUEST_PICTURE | NORVEX_REQUEST_RECOVERABILITY;
            if ((GetFileInfo(session, static_cast<std::uint32_t>(i), &info) & NORVEX_REQUEST_NAMES) == 0 ||
                info.LongName == nullptr || info.PathW == nullptr || info.Extension == nullptr) {
                std::abort();  // a listed file must be describable
            }
            const std::uint8_t recoverability = info.Recoverability;
            if (recoverability > 4) {
                std::abort();
            }
            RestoreErasedFile(session, static_cast<std::uint32_t>(i), output.c_str());
        }
        CloseErasedFiles(session);
    }
    if (size % 8 == 0) {
        NorvexSession scan = FindErasedFilesScan(path.c_str(), &keepAll, 0, 65536);
        if (scan != nullptr) {
            CloseErasedFiles(scan);
        }
    }
    return 0;
}
