#pragma once

// Runs a plug-in on one cluster the way the scan driver does, over a raw device image in a temporary
// file: cluster n is the device's 512-byte unit n - 2 and the window bound is the device's end. Also
// runs a whole scan through the C interface, for the checks that a plug-in's registry row works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/io/volume_reader.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "engine/scan/plugin.h"
#include "engine/plugins/plugin_registry.h"
#include "tests/support/temp_dir.h"

namespace norvex::test::plugin_harness {

constexpr std::uint32_t kRawClusterSize = 512;
constexpr std::uint32_t kFoundBefore = 3;     // the found-list length the driver passes
constexpr std::uint64_t kReaderParked = 777;  // where the scan left the reader

using Bytes = std::vector<unsigned char>;

// Made by tests/fixtures/make_plugin_samples_images.sh.
inline Bytes sample(const std::string& name) {
    return readAll(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
                   "samples" / name);
}

inline Bytes noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

inline void putLe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void putLe64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void putBe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}
inline void putBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void append(Bytes& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}
inline void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// One found-file notification as the host saw it.
struct Notification {
    bool imageGiven;
    std::optional<std::string> extension;  // none for a null extension
    std::uint32_t type;
    std::uint64_t size;
    std::uint32_t foundCount;
    std::uint32_t cluster;
    std::uint32_t limit;
};

struct RecordingHost {
    std::vector<Notification> calls;
    bool answer = true;

    std::uintptr_t user() { return reinterpret_cast<std::uintptr_t>(this); }

    static std::uint8_t callback(const void* image, const char* extension, std::uint32_t type,
                                 std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                 std::uint32_t cluster, std::uint32_t limit, std::uintptr_t user) {
        auto* host = reinterpret_cast<RecordingHost*>(user);
        std::optional<std::string> shown;
        if (extension != nullptr)
            shown = extension;
        host->calls.push_back({image != nullptr, shown, type, (std::uint64_t{sizeHigh} << 32) | sizeLow,
                               foundCount, cluster, limit});
        return host->answer ? 1 : 0;
    }
};

struct ExamineResult {
    bool answer;
    std::uint64_t size;
    std::optional<std::string> extension;
    std::uint32_t startCluster;
};

// A raw device image. Pieces are written at their byte offsets; the rest reads as zeros (the file is
// sparse, so devices of hundreds of MiB cost nothing).
class RawDevice {
public:
    struct Piece {
        std::uint64_t offset;
        Bytes bytes;
    };

    RawDevice(const std::vector<Piece>& pieces, std::uint64_t length, std::uint32_t cacheSize = 1 << 20) {
        Path = Dir.file("raw.img");
        {
            std::ofstream out(Path, std::ios::binary);
            for (const auto& piece : pieces) {
                out.seekp(static_cast<std::streamoff>(piece.offset));
                out.write(reinterpret_cast<const char*>(piece.bytes.data()),
                          static_cast<std::streamsize>(piece.bytes.size()));
            }
        }
        length = (length + kRawClusterSize - 1) / kRawClusterSize * kRawClusterSize;
        std::filesystem::resize_file(Path, length);
        if (!platform::openVolume(platform::utf8ToWide(Path.string()), Volume)) {
            throw std::runtime_error("cannot open the raw device");
        }
        Geometry = VolumeGeometry::raw(length / kRawClusterSize);
        Reader = std::make_unique<VolumeReader>(Volume, &Geometry, cacheSize, 0);
        Reader->Seek(kReaderParked, 0);
    }

    // `file` at `cluster`, `before` bytes of noise in front of it and `after` bytes of `tail` (zeros by
    // default) behind it.
    static RawDevice with(const Bytes& file, std::uint32_t cluster, std::size_t after = 4096,
                          std::optional<Bytes> tail = std::nullopt) {
        const std::uint64_t at = std::uint64_t{cluster - 2} * kRawClusterSize;
        std::vector<Piece> pieces{{0, noise(at, 11)}, {at, file}};
        if (tail)
            pieces.push_back({at + file.size(), *tail});
        return RawDevice(pieces, at + file.size() + std::max<std::size_t>(after, tail ? tail->size() : 0));
    }

    RawDevice(RawDevice&& other) = delete;
    ~RawDevice() {
        Reader.reset();
        platform::closeVolume(Volume);
    }

    VolumeReader* reader() { return Reader.get(); }
    std::uint32_t limit() const { return Geometry.ClusterLimit; }
    std::uint64_t readerPosition() { return Reader->Seek(0, 1); }
    const std::filesystem::path& path() const { return Path; }

    // The device's bytes from `cluster` on, as a restore of `length` bytes would read them.
    Bytes at(std::uint32_t cluster, std::uint64_t length) const {
        std::ifstream in(Path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(std::uint64_t{cluster - 2} * kRawClusterSize));
        Bytes bytes(length);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }

    // Offers `cluster` as the driver does: `data` is a copy of the device's bytes from there to the end
    // of a scan buffer of `bufferClusters` clusters (or to the device's end), the reader parked
    // elsewhere. `limit` defaults to the device's.
    ExamineResult examine(Plugin& plugin, std::uint32_t cluster,
                          std::optional<std::uint32_t> limit = std::nullopt,
                          std::uint32_t bufferClusters = 64) {
        const std::uint32_t scanLimit = limit.value_or(Geometry.ClusterLimit);
        const std::uint64_t deviceLength = std::uint64_t{Geometry.ClusterLimit} * kRawClusterSize;
        const std::uint64_t from = std::uint64_t{cluster - 2} * kRawClusterSize;
        const std::uint64_t to =
            std::min(deviceLength, from + std::uint64_t{bufferClusters} * kRawClusterSize);
        Bytes buffer = at(cluster, to - from);
        return examineWith(plugin, buffer, cluster, scanLimit);
    }

    ExamineResult examineWith(Plugin& plugin, const Bytes& buffer, std::uint32_t cluster,
                              std::uint32_t limit) {
        Reader->Seek(kReaderParked, 0);
        std::uint64_t size = 0xDEADBEEF;  // every plug-in must clear it
        const char* extension = nullptr;
        std::uint32_t startCluster = cluster;
        ExamineResult r{};
        r.answer =
            plugin.Examine(buffer.data(), static_cast<std::uint32_t>(buffer.size()), Reader.get(), cluster,
                           limit, kRawClusterSize, kFoundBefore, &size, &extension, &startCluster);
        r.size = size;
        if (extension != nullptr)
            r.extension = extension;
        r.startCluster = startCluster;
        EXPECT_EQ(readerPosition(), kReaderParked) << "the plug-in must put the reader back";
        return r;
    }

private:
    TempDir Dir;
    std::filesystem::path Path;
    platform::VolumeHandle Volume;
    VolumeGeometry Geometry;
    std::unique_ptr<VolumeReader> Reader;
};

// --- Through the scan driver -------------------------------------------------------------------------

inline bool registered(std::string_view name) {
    for (const auto& row : PluginRegistry()) {
        if (name == row.Name)
            return row.Create != nullptr;
    }
    return false;
}

struct ScannedFile {
    std::uint32_t type;
    std::string extension;
    std::uint64_t size;
    Bytes restored;  // read from the record's first cluster on, so it also tells where the file was found
};

// Scans a raw device image through the C interface with an 8 MiB buffer, as the program does; every
// found file is restored. The found-file notifications go to `host`.
inline std::vector<ScannedFile> scanAndRestore(const std::filesystem::path& image, RecordingHost& host) {
    std::vector<ScannedFile> files;
    NorvexSession session = FindErasedFilesScan(platform::utf8ToWide(image.string()).c_str(),
                                                &RecordingHost::callback, host.user(), 0x800000);
    EXPECT_NE(session, nullptr);
    if (session == nullptr)
        return files;
    TempDir out;
    for (std::int32_t i = 0; i < GetFoundFilesCount(session); ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = 1;
        EXPECT_EQ(GetFileInfo(session, static_cast<std::uint32_t>(i), &info), 1);
        auto target = out.file("found" + std::to_string(i));
        EXPECT_TRUE(RestoreErasedFile(session, static_cast<std::uint32_t>(i),
                                      platform::utf8ToWide(target.string()).c_str()));
        const std::uint32_t type = info.TypeCode;
        files.push_back(
            {type, info.Extension, (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow, readAll(target)});
    }
    CloseErasedFiles(session);
    // Progress notifications carry type 0; only found-file notifications stay.
    std::erase_if(host.calls, [](const Notification& n) { return n.type == 0; });
    return files;
}

// The files and found-file notifications of one type code: other plug-ins may find things of their
// own inside a sample's bytes.
inline std::vector<ScannedFile> ofType(const std::vector<ScannedFile>& files, std::uint32_t type) {
    std::vector<ScannedFile> out;
    for (const auto& f : files) {
        if (f.type == type)
            out.push_back(f);
    }
    return out;
}

inline std::vector<Notification> ofType(const std::vector<Notification>& calls, std::uint32_t type) {
    std::vector<Notification> out;
    for (const auto& n : calls) {
        if (n.type == type)
            out.push_back(n);
    }
    return out;
}

}  // namespace norvex::test::plugin_harness
