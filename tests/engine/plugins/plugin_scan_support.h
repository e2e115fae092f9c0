// What the tests of the container, compound-file and marker plug-ins share: samples made by real
// tools, raw images that hold them, a full scan of such an image through the C interface, and a
// plug-in offered one cluster at a time the way the scan driver offers it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/include/norvex_ext.h"
#include "engine/io/volume_reader.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "engine/scan/plugin.h"
#include "engine/plugins/plugin_registry.h"
#include "tests/support/temp_dir.h"

namespace norvex::test {

constexpr std::uint32_t kRawClusterSize = 512;  // a raw image is scanned in 512-byte units

// Made by tests/fixtures/make_plugin_samples_media.sh.
inline std::vector<unsigned char> sample(const std::string& name) {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
                "samples" / name;
    auto bytes = readAll(path);
    if (bytes.empty()) {
        throw std::runtime_error("missing sample " + path.string());
    }
    return bytes;
}

inline std::vector<unsigned char> noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

// A raw image of 512-byte units: `lead` units of noise, the file (its last unit padded with noise),
// then `tail` units of noise. Scan index n is unit n - 2, so the file starts at scan index lead + 2.
class RawImage {
public:
    RawImage(const std::vector<unsigned char>& file, std::uint32_t lead = 5, std::uint32_t tail = 64,
             unsigned seed = 3) {
        Bytes = noise(std::size_t{lead} * kRawClusterSize, seed);
        Bytes.insert(Bytes.end(), file.begin(), file.end());
        std::size_t padded = (Bytes.size() + kRawClusterSize - 1) / kRawClusterSize * kRawClusterSize;
        auto rest = noise(padded - Bytes.size() + std::size_t{tail} * kRawClusterSize, seed + 1);
        Bytes.insert(Bytes.end(), rest.begin(), rest.end());
        FileCluster = lead + 2;
        Path = Dir.write("raw.img", Bytes);
    }
    // An image of exactly these bytes (whole units), scan index n at unit n - 2.
    struct Exact {};
    RawImage(Exact, std::vector<unsigned char> bytes) : Bytes(std::move(bytes)) {
        Path = Dir.write("raw.img", Bytes);
    }

    const std::vector<unsigned char>& bytes() const { return Bytes; }
    std::uint32_t fileCluster() const { return FileCluster; }
    std::uint32_t units() const { return static_cast<std::uint32_t>(Bytes.size() / kRawClusterSize); }
    std::u16string widePath() const { return platform::utf8ToWide(Path.string()); }
    std::filesystem::path restorePath(const std::string& name) const { return Dir.file(name); }

private:
    TempDir Dir;
    std::filesystem::path Path;
    std::vector<unsigned char> Bytes;
    std::uint32_t FileCluster = 2;
};

struct Notification {
    std::string extension;
    std::uint32_t type;
    std::uint64_t size;
    std::uint32_t foundCount;
    std::uint32_t cluster;
    std::uint32_t limit;
};

// Keeps every found-file notification and answers `answer`.
struct RecordingHost {
    std::vector<Notification> files;
    bool answer = true;

    static std::uint8_t callback(const void* /*image*/, const char* extension, std::uint32_t type,
                                 std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                 std::uint32_t cluster, std::uint32_t limit, std::uintptr_t user) {
        auto* host = reinterpret_cast<RecordingHost*>(user);
        if (type == 0) {
            return 1;  // progress
        }
        host->files.push_back({extension != nullptr ? extension : "(null)", type,
                               (std::uint64_t{sizeHigh} << 32) | sizeLow, foundCount, cluster, limit});
        return host->answer ? 1 : 0;
    }
    std::uintptr_t user() { return reinterpret_cast<std::uintptr_t>(this); }
};

struct FoundRecord {
    std::uint32_t index;
    std::uint32_t startCluster;
    std::string extension;
    std::uint32_t type;
    std::uint64_t size;
};

// A full analysis of the image with every registered plug-in, as the wizard runs it.
class DeepScan {
public:
    explicit DeepScan(const RawImage& image, std::uint32_t bufferSize = 0x800000) : Image(image) {
        Session =
            FindErasedFilesScan(image.widePath().c_str(), &RecordingHost::callback, Host.user(), bufferSize);
        if (Session == nullptr) {
            throw std::runtime_error("the scan did not start");
        }
        for (std::int32_t i = 0; i < GetFoundFilesCount(Session); ++i) {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = NORVEX_REQUEST_NAMES;
            std::uint32_t start = 0;
            std::uint32_t first = 0;
            const auto index = static_cast<std::uint32_t>(i);
            if (GetFileInfo(Session, index, &info) == 0 ||
                !NorvexGetFileClusters(Session, index, &start, &first)) {
                throw std::runtime_error("a found file cannot be read back");
            }
            Records.push_back({index, start, info.Extension, info.TypeCode,
                               (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow});
        }
    }
    ~DeepScan() { CloseErasedFiles(Session); }
    DeepScan(const DeepScan&) = delete;
    DeepScan& operator=(const DeepScan&) = delete;

    const std::vector<FoundRecord>& records() const { return Records; }
    const std::vector<Notification>& notifications() const { return Host.files; }

    std::vector<FoundRecord> startingAt(std::uint32_t cluster) const {
        std::vector<FoundRecord> out;
        for (const auto& r : Records) {
            if (r.startCluster == cluster)
                out.push_back(r);
        }
        return out;
    }

    std::vector<unsigned char> restore(std::uint32_t index) const {
        auto path = Image.restorePath("restored" + std::to_string(index));
        if (!RestoreErasedFile(Session, index, platform::utf8ToWide(path.string()).c_str())) {
            throw std::runtime_error("restore failed");
        }
        return readAll(path);
    }

private:
    const RawImage& Image;
    RecordingHost Host;
    NorvexSession Session = nullptr;
    std::vector<FoundRecord> Records;
};

// True when the registry of this build creates the named plug-in; the deep-scan tests need it.
inline bool registered(const char* name) {
    for (const auto& row : PluginRegistry()) {
        if (std::string(row.Name) == name)
            return row.Create != nullptr;
    }
    return false;
}

// A raw image opened with its own reader, to offer clusters to one plug-in directly.
class ClusterProbe {
public:
    static constexpr std::uint64_t kReaderParked = 777;  // where the scan left the reader

    explicit ClusterProbe(const RawImage& image, std::uint32_t cacheSize = 64 * 1024) : Image(image) {
        if (!platform::openVolume(image.widePath(), Volume)) {
            throw std::runtime_error("cannot open the raw image");
        }
        Geometry = VolumeGeometry::raw(image.units());
        Reader = std::make_unique<VolumeReader>(Volume, &Geometry, cacheSize, 0);
        Reader->Seek(kReaderParked, 0);
    }
    ~ClusterProbe() {
        Reader.reset();
        platform::closeVolume(Volume);
    }
    ClusterProbe(const ClusterProbe&) = delete;
    ClusterProbe& operator=(const ClusterProbe&) = delete;

    struct Result {
        bool answer;
        std::uint64_t size;
        const char* extension;
        std::uint32_t startCluster;
    };

    std::uint32_t limit() const { return Geometry.ClusterLimit; }
    std::uint64_t readerPosition() { return Reader->Seek(0, 1); }
    VolumeReader* reader() { return Reader.get(); }

    // Offers `cluster` as the scan does: from a copy of the image there (a buffer of up to 16
    // clusters), with the reader parked elsewhere, and checks the reader is put back.
    Result examine(Plugin& plugin, std::uint32_t cluster, std::uint32_t limit) {
        const std::size_t from = std::size_t(cluster - 2) * kRawClusterSize;
        const std::size_t to = std::min(Image.bytes().size(), from + 16 * kRawClusterSize);
        std::vector<std::uint8_t> buffer(Image.bytes().begin() + from, Image.bytes().begin() + to);
        Result r{false, 12345, nullptr, cluster};
        r.answer = plugin.Examine(buffer.data(), static_cast<std::uint32_t>(buffer.size()), Reader.get(),
                                  cluster, limit, kRawClusterSize, 5, &r.size, &r.extension, &r.startCluster);
        EXPECT_EQ(readerPosition(), kReaderParked) << "the reader was not put back";
        return r;
    }
    Result examine(Plugin& plugin, std::uint32_t cluster) { return examine(plugin, cluster, limit()); }

private:
    const RawImage& Image;
    platform::VolumeHandle Volume;
    VolumeGeometry Geometry;
    std::unique_ptr<VolumeReader> Reader;
};

// How a format's length rule relates to the file a tool wrote.
enum class LengthRule {
    WholeFile,   // the length is the file's, byte for byte
    StopsShort,  // the length ends before the file does (by `difference` bytes)
};

struct DeepScanCase {
    const char* sample;
    const char* plugin;  // registry name of the plug-in that must be credited
    const char* extension;
    std::uint32_t type;
    LengthRule rule;
    std::uint64_t difference;  // bytes the length stops short of the file
};

inline std::ostream& operator<<(std::ostream& out, const DeepScanCase& c) {
    return out << c.sample;
}

// The sample, written into a raw image, is found by a full analysis at its first cluster with the
// right extension, type code and length, and restoring it gives the image's bytes from there.
inline void expectDeepScanFinds(const DeepScanCase& c) {
    ASSERT_TRUE(registered(c.plugin)) << c.plugin << " is not in the plug-in registry";
    const auto file = sample(c.sample);
    RawImage image(file);
    DeepScan scan(image);
    const auto here = scan.startingAt(image.fileCluster());
    ASSERT_EQ(here.size(), 1u) << "files recorded at the sample's cluster";
    const FoundRecord& found = here.front();
    EXPECT_EQ(found.extension, c.extension);
    EXPECT_EQ(found.type, c.type);
    ASSERT_LE(c.difference, file.size());
    const std::uint64_t expected = file.size() - c.difference;
    EXPECT_EQ(found.size, expected) << "file of " << file.size() << " bytes";
    if (c.rule == LengthRule::WholeFile) {
        EXPECT_EQ(c.difference, 0u);
    } else {
        EXPECT_GT(c.difference, 0u);
    }
    const auto restored = scan.restore(found.index);
    const std::size_t offset = std::size_t(image.fileCluster() - 2) * kRawClusterSize;
    ASSERT_EQ(restored.size(), found.size);
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), file.begin())) << "restored bytes differ";
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), image.bytes().begin() + offset));
    // The host heard of it with the begin cluster, whenever the plug-in completed it.
    bool notified = false;
    for (const auto& n : scan.notifications()) {
        notified |= n.cluster == image.fileCluster() && n.size == expected && n.extension == c.extension;
    }
    EXPECT_TRUE(notified);
}

}  // namespace norvex::test
