// What the plug-in tests share: samples and noise, raw devices that hold them, a host that records
// what it is told, a plug-in offered clusters the way the scan driver offers them, and a full analysis
// of a device through the C interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/io/volume_geometry.h"
#include "engine/io/volume_reader.h"
#include "engine/platform/volume_file.h"
#include "engine/scan/plugin.h"
#include "tests/support/temp_dir.h"

namespace norvex::test {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t kRawClusterSize = 512;  // a raw device is scanned in 512-byte units
constexpr std::uint32_t kFoundBefore = 3;       // the found-list length a plug-in is handed
constexpr std::uint64_t kReaderParked = 777;    // where the scan left the reader

// --- Bytes -------------------------------------------------------------------------------------------

// A file of tests/fixtures/samples (made by tests/fixtures/make_plugin_samples_*.sh); a test failure
// when it is missing.
Bytes sample(const std::string& name);
// A file of tests/fixtures/pictures (made by tests/fixtures/make_scan_pictures.sh).
Bytes picture(const std::string& name);
// The same bytes for the same seed, every run.
Bytes noise(std::size_t count, unsigned seed);

void putLe(Bytes& b, std::size_t at, std::uint64_t v, int width);
void putBe(Bytes& b, std::size_t at, std::uint64_t v, int width);
std::uint64_t getLe(const Bytes& b, std::size_t at, int width);
std::uint64_t getBe(const Bytes& b, std::size_t at, int width);
inline void putLe16(Bytes& b, std::size_t at, std::uint16_t v) {
    putLe(b, at, v, 2);
}
inline void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    putLe(b, at, v, 4);
}
inline void putLe64(Bytes& b, std::size_t at, std::uint64_t v) {
    putLe(b, at, v, 8);
}
inline void putBe16(Bytes& b, std::size_t at, std::uint16_t v) {
    putBe(b, at, v, 2);
}
inline void putBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    putBe(b, at, v, 4);
}

void append(Bytes& to, std::string_view text);
void append(Bytes& to, const Bytes& bytes);
Bytes join(std::initializer_list<Bytes> parts);
inline Bytes concat(const Bytes& a, const Bytes& b) {
    return join({a, b});
}

// --- The host ----------------------------------------------------------------------------------------

// One found-file notification as the host saw it. A decoded picture is looked at during the call, as
// a host must: its size and two pixels inside the corners.
struct Notification {
    bool imageGiven = false;
    int width = 0;
    int height = 0;
    std::uint32_t topLeft = 0;             // the pixel at (4, 4)
    std::uint32_t bottomRight = 0;         // the pixel 5 in from the right and the bottom
    std::optional<std::string> extension;  // none for a null extension
    std::uint32_t type = 0;
    std::uint64_t size = 0;
    std::uint32_t foundCount = 0;
    std::uint32_t cluster = 0;
    std::uint32_t limit = 0;
};

// Keeps every found-file notification and answers `answer` to them; a scan's progress notifications
// are let pass.
struct RecordingHost {
    std::vector<Notification> calls;
    bool answer = true;

    std::uintptr_t user() { return reinterpret_cast<std::uintptr_t>(this); }
    static std::uint8_t callback(const void* image, const char* extension, std::uint32_t type,
                                 std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                 std::uint32_t cluster, std::uint32_t limit, std::uintptr_t user);
    std::vector<Notification> ofType(std::uint32_t type) const;
};

// --- A plug-in offered clusters ----------------------------------------------------------------------

struct ExamineResult {
    bool answer = true;
    std::uint64_t size = 0;
    std::optional<std::string> extension;  // none while the plug-in leaves it null
    std::uint32_t startCluster = 0;
    std::uint32_t cluster = 0;   // the cluster offered
    std::uint64_t readerAt = 0;  // where the plug-in left the reader
};

// A raw device image in a temporary file: cluster n is the device's 512-byte unit n - 2, and the scan's
// limit is the device's unit count. Pieces are written at their byte offsets and the rest reads as
// zeros; the file is sparse, so devices of hundreds of MiB cost nothing.
class RawDevice {
public:
    struct Piece {
        std::uint64_t offset;
        Bytes bytes;
    };

    RawDevice(const std::vector<Piece>& pieces, std::uint64_t length, std::uint32_t cacheSize = 1 << 20);
    // `file` at `cluster` with noise in front of it, then `after` bytes of `tail` (zeros by default).
    static RawDevice with(const Bytes& file, std::uint32_t cluster, std::size_t after = 4096,
                          std::optional<Bytes> tail = std::nullopt, std::uint32_t cacheSize = 1 << 20);
    // `lead` units of noise, the file with its last unit filled up with noise, then `tail` units of
    // noise: the file starts at cluster lead + 2.
    static RawDevice amongNoise(const Bytes& file, std::uint32_t lead = 5, std::uint32_t tail = 64,
                                unsigned seed = 3);
    // Exactly these bytes, filled up with zeros to a whole unit.
    static RawDevice exact(const Bytes& bytes);

    RawDevice(RawDevice&&) = delete;
    ~RawDevice();

    VolumeReader* reader() { return Reader.get(); }
    std::uint32_t limit() const { return Geometry.ClusterLimit; }
    std::uint32_t units() const { return Geometry.ClusterLimit; }
    std::uint64_t length() const { return std::uint64_t{units()} * kRawClusterSize; }
    // Where the file of with() or amongNoise() starts; 2 for the other devices.
    std::uint32_t fileCluster() const { return FileCluster; }
    std::uint64_t readerPosition() { return Reader->Seek(0, 1); }
    std::u16string widePath() const;

    // The device's bytes from `offset` on; fewer at its end.
    Bytes bytesAt(std::uint64_t offset, std::uint64_t count) const;
    // The device's bytes from `cluster` on, as a restore of `count` bytes would read them.
    Bytes at(std::uint32_t cluster, std::uint64_t count) const;

    // Offers `cluster` as the driver does: `data` is a copy of the device's bytes from there to the end
    // of a scan buffer of `bufferClusters` clusters (or to the device's end), the reader parked
    // elsewhere. `limit` defaults to the device's.
    ExamineResult examine(Plugin& plugin, std::uint32_t cluster,
                          std::optional<std::uint32_t> limit = std::nullopt,
                          std::uint32_t bufferClusters = 64);
    // Offers `cluster` with `buffer` as its data and the reader parked at `parkAt`; a test failure when
    // the plug-in does not put the reader back there.
    ExamineResult examineWith(Plugin& plugin, const Bytes& buffer, std::uint32_t cluster, std::uint32_t limit,
                              std::uint64_t parkAt = kReaderParked, std::uint32_t foundCount = kFoundBefore);
    // Offers the clusters from `from` up to the device's last in order, the way a scan does, and stops
    // at the first one the plug-in reports (a length, or the host's refusal); without a report, the
    // result of the last cluster offered.
    ExamineResult examineUntilFound(Plugin& plugin, std::uint32_t from,
                                    std::optional<std::uint32_t> limit = std::nullopt);
    // The same over every cluster from `from` to the device's last: every report.
    std::vector<ExamineResult> examineEach(Plugin& plugin, std::uint32_t from);

private:
    RawDevice(const std::vector<Piece>& pieces, std::uint64_t length, std::uint32_t cacheSize,
              std::uint32_t fileCluster);

    TempDir Dir;
    std::filesystem::path Path;
    platform::VolumeHandle Volume;
    VolumeGeometry Geometry;
    std::unique_ptr<VolumeReader> Reader;
    std::uint32_t FileCluster = 2;
};

// --- Through the scan driver -------------------------------------------------------------------------

// Whether the registry of this build has a row of that name that creates its plug-in.
::testing::AssertionResult isRegistered(std::string_view name);

struct FoundRecord {
    std::uint32_t index;
    std::uint32_t startCluster;
    std::string extension;
    std::uint32_t type;
    std::uint64_t size;
};

// A full analysis of a device with every registered plug-in through the C interface, as the wizard
// runs it (an 8 MiB buffer by default).
class DeepScan {
public:
    explicit DeepScan(const RawDevice& device, std::uint32_t bufferSize = 0x800000);
    ~DeepScan();
    DeepScan(const DeepScan&) = delete;
    DeepScan& operator=(const DeepScan&) = delete;

    const std::vector<FoundRecord>& records() const { return Records; }
    const RecordingHost& host() const { return Host; }
    const std::vector<Notification>& notifications() const { return Host.calls; }
    std::vector<FoundRecord> startingAt(std::uint32_t cluster) const;
    std::vector<FoundRecord> ofType(std::uint32_t type) const;
    // The found file written out by the engine and read back.
    Bytes restore(std::uint32_t index) const;

private:
    RecordingHost Host;
    TempDir Out;
    NorvexSession Session = nullptr;
    std::vector<FoundRecord> Records;
};

// --- What a found file must look like ----------------------------------------------------------------

// How the plug-ins are made: the registry's rows and every plug-in header offer one such function.
using PluginFactory = std::unique_ptr<Plugin> (*)(ScanCallback callback, std::uintptr_t userData);

struct Expected {
    std::uint64_t length;  // from the file's first byte
    const char* extension;
    std::int32_t type;           // the plug-in's type code: what the found record keeps
    std::uint32_t notifiedType;  // what the host hears
    bool picture = false;        // the host is handed the decoded picture
    bool reportsAtEnd = false;   // reported at the cluster holding the file's end, not at its start
};

// Offered the device's cluster `cluster`, where `file` starts, a plug-in made by `make` reports the
// file with its length and extension, the host hears of it once with the same and answers for it,
// and the device's bytes there are the file's. Made without a host, the plug-in still reports it.
// Answers the notification for checks of the caller's own.
std::optional<Notification> expectFoundWhole(PluginFactory make, RawDevice& device, std::uint32_t cluster,
                                             const Bytes& file, const Expected& expected);

// A full analysis of `device` records `file` at the device's file cluster, exactly once there, with the
// expected length, extension and type code; the host heard of it with the begin cluster; and
// restoring it gives the device's bytes from there, which start with the file's.
void expectFoundByScan(const RawDevice& device, const DeepScan& scan, const Bytes& file,
                       const Expected& expected);

}  // namespace norvex::test
