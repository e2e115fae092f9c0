// libFuzzer target for the signature scan: the input is a raw volume image, scanned through the C
// interface exactly as the wizard's full analysis runs it, so every cluster is offered to every
// plug-in of the registry in its order (an input that starts with a FAT boot sector is scanned as a
// FAT volume, with the cluster size that sector claims). The size of the scan buffer follows the
// input's length, so buffers that end inside a file are covered too. tests/fuzz/run_all.sh builds it
// with libFuzzer and runs it over tests/fuzz/scan_corpus (a few of tests/fixtures/samples and
// pictures; tests/fixtures/samples as a whole makes good further seeds).

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/include/norvex.h"

namespace {

int volumeFile() {
    static const int fd = memfd_create("scan_fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    return fd;
}

// The engine opens a volume given as "/proc/self/fd/N" only when N is open for reading alone: the
// scan gets a read-only descriptor of the memory file.
std::u16string readOnlyPathOf(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int copy = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy < 0) {
        std::abort();
    }
    const std::string copyPath = "/proc/self/fd/" + std::to_string(copy);
    return std::u16string(copyPath.begin(), copyPath.end());
}

// Keeps every other found file, so both answers of the host are exercised; never stops the scan.
std::uint8_t host(const void*, const char*, std::uint32_t type, std::uint32_t, std::uint32_t,
                  std::uint32_t found, std::uint32_t, std::uint32_t, std::uintptr_t) {
    return type == 0 || found % 2 == 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = volumeFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    static const std::uint32_t kBufferSizes[] = {512, 1536, 4096, 0x800000};
    const std::uint32_t bufferSize = kBufferSizes[size % 4];
    static const std::u16string path = readOnlyPathOf(fd);
    NorvexSession session = FindErasedFilesScan(path.c_str(), &host, 0, bufferSize);
    if (session == nullptr) {
        return 0;
    }
    const std::int32_t count = GetFoundFilesCount(session);
    for (std::int32_t i = 0; i < count; ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY;
        if (GetFileInfo(session, static_cast<std::uint32_t>(i), &info) == 0 || info.Extension == nullptr) {
            std::abort();  // a recorded file must be readable back
        }
    }
    CloseErasedFiles(session);
    return 0;
}
