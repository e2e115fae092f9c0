/*
 * Helpers for plug-in tests that build bytes (fixtures, seeded noise, fixed-width integer fields),
 * record host notifications, and offer a plug-in clusters of a raw image on disk. RawDevice writes
 * pieces into a file padded to whole units, opens it with its own VolumeReader and hands
 * Plugin::Examine a buffer copied from scan index n, which is unit n - 2. Each offer parks the
 * reader first and checks afterwards that the plug-in put it back. DeepScan runs a full scan
 * through the C interface and reads every found file back into records. The two expect functions
 * check one file found directly and the same file found by the scan.
 */
#include "tests/engine/plugins/plugin_test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "engine/include/norvex_ext.h"
#include "engine/platform/text_codec.h"
#include "engine/plugins/plugin_registry.h"

namespace norvex::test {

namespace {

// Built from the compile-time path in __FILE__, three directories up, so it does not depend on the
// working directory.
std::filesystem::path fixturesDir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures";
}

// An empty file counts as missing too, since only the byte count is checked.
Bytes fixture(const std::filesystem::path& path) {
    Bytes bytes = readAll(path);
    if (bytes.empty()) {
        throw std::runtime_error("missing fixture " + path.string());
    }
    return bytes;
}

}  // namespace

// --- Bytes -------------------------------------------------------------------------------------------

Bytes sample(const std::string& name) {
    return fixture(fixturesDir() / "samples" / name);
}

Bytes picture(const std::string& name) {
    return fixture(fixturesDir() / "pictures" / name);
}

// mt19937's sequence is fixed by the standard, so a seed gives the same bytes everywhere; each
// byte keeps the low 8 bits of a 32-bit draw.
Bytes noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

// Least significant byte first, with no bounds check, so at + width must lie inside b; v = 0x0102
// with width 2 writes 0x02 then 0x01.
void putLe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Most significant byte first: v = 0x0102 with width 2 writes 0x01 then 0x02.
void putBe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * (width - 1 - i)));
}

// Walks from the highest address down, so the byte at `at` ends least significant; bytes 02 01
// give 0x0102.
std::uint64_t getLe(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[at + i];
    return v;
}

// Walks upward, so the byte at `at` ends most significant; bytes 01 02 give 0x0102.
std::uint64_t getBe(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

void append(Bytes& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Parts are concatenated in the order listed.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        append(out, part);
    return out;
}

// --- The host ----------------------------------------------------------------------------------------

std::uint8_t RecordingHost::callback(const void* image, const char* extension, std::uint32_t type,
                                     std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                     std::uint32_t cluster, std::uint32_t limit, std::uintptr_t user) {
    // The user value is the address that user() handed out, so the host must outlive every call
    // the plug-in makes.
    auto* host = reinterpret_cast<RecordingHost*>(user);
    // Type 0 calls are acknowledged with 1 and never recorded, whatever `answer` holds.
    if (type == 0) {
        return 1;
    }
    Notification n;
    n.imageGiven = image != nullptr;
    // Samples the pixel four in from each corner; for a 10x8 image, topLeft is index 4*10+4 = 44
    // and bottomRight is index 3*10+5 = 35, and the 6x6 minimum keeps both indices in range.
    if (image != nullptr) {
        const auto* decoded = static_cast<const NorvexImage*>(image);
        n.width = decoded->Width;
        n.height = decoded->Height;
        if (decoded->Width >= 6 && decoded->Height >= 6 && decoded->Pixels != nullptr) {
            n.topLeft = decoded->Pixels[std::size_t(4) * decoded->Width + 4];
            n.bottomRight =
                decoded->Pixels[std::size_t(decoded->Height - 5) * decoded->Width + decoded->Width - 5];
        }
    }
    // A null extension leaves the notification's extension at its default.
    if (extension != nullptr)
        n.extension = extension;
    n.type = type;
    n.size = (std::uint64_t{sizeHigh} << 32) | sizeLow;
    n.foundCount = foundCount;
    n.cluster = cluster;
    n.limit = limit;
    host->calls.push_back(n);
    // The plug-in receives this as the host's answer.
    return host->answer ? 1 : 0;
}

// Keeps the call order of the matching notifications.
std::vector<Notification> RecordingHost::ofType(std::uint32_t type) const {
    std::vector<Notification> out;
    for (const auto& n : calls) {
        if (n.type == type)
            out.push_back(n);
    }
    return out;
}

// --- A plug-in offered clusters ----------------------------------------------------------------------

RawDevice::RawDevice(const std::vector<Piece>& pieces, std::uint64_t length, std::uint32_t cacheSize)
    : RawDevice(pieces, length, cacheSize, 2) {}

// Pieces are written in order at their offsets, so a later piece that overlaps an earlier one
// overwrites it.
RawDevice::RawDevice(const std::vector<Piece>& pieces, std::uint64_t length, std::uint32_t cacheSize,
                     std::uint32_t fileCluster)
    : FileCluster(fileCluster) {
    Path = Dir.file("raw.img");
    {
        std::ofstream out(Path, std::ios::binary);
        for (const auto& piece : pieces) {
            out.seekp(static_cast<std::streamoff>(piece.offset));
            out.write(reinterpret_cast<const char*>(piece.bytes.data()),
                      static_cast<std::streamsize>(piece.bytes.size()));
        }
        if (!out) {
            throw std::runtime_error("cannot write the raw device");
        }
    }
    // Rounds up to whole units (1000 bytes becomes 1024 with 512-byte units); resize_file then
    // pads with zeros or cuts off anything written beyond that length.
    length = (length + kRawClusterSize - 1) / kRawClusterSize * kRawClusterSize;
    std::filesystem::resize_file(Path, length);
    if (!platform::openVolume(widePath(), Volume)) {
        throw std::runtime_error("cannot open the raw device");
    }
    // The geometry spans every unit of the padded file.
    Geometry = VolumeGeometry::raw(length / kRawClusterSize);
    Reader = std::make_unique<VolumeReader>(Volume, &Geometry, cacheSize, 0);
    // examineWith seeks to its own park position before every offer.
    Reader->Seek(kReaderParked, 0);
}

// Noise with seed 11 fills the units before `cluster`, the file starts at unit cluster - 2, and an
// optional tail follows it directly. The length reaches `after` bytes or the tail's size past the
// file, whichever is larger. For example, cluster 4, a 700-byte file and after = 100 give a file
// at offset 2 units and a length of that offset plus 800, rounded up. cluster must be at least 2.
RawDevice RawDevice::with(const Bytes& file, std::uint32_t cluster, std::size_t after,
                          std::optional<Bytes> tail, std::uint32_t cacheSize) {
    const std::uint64_t at = std::uint64_t{cluster - 2} * kRawClusterSize;
    std::vector<Piece> pieces{{0, noise(at, 11)}, {at, file}};
    if (tail)
        pieces.push_back({at + file.size(), *tail});
    return RawDevice(pieces, at + file.size() + std::max<std::size_t>(after, tail ? tail->size() : 0),
                     cacheSize, cluster);
}

// Lead units of noise, the file, noise up to the next unit boundary, then tail units of noise from
// seed + 1; with lead 5 the file sits at unit 5, which is scan index 7.
RawDevice RawDevice::amongNoise(const Bytes& file, std::uint32_t lead, std::uint32_t tail, unsigned seed) {
    Bytes bytes = noise(std::size_t{lead} * kRawClusterSize, seed);
    append(bytes, file);
    const std::size_t padded = (bytes.size() + kRawClusterSize - 1) / kRawClusterSize * kRawClusterSize;
    append(bytes, noise(padded - bytes.size() + std::size_t{tail} * kRawClusterSize, seed + 1));
    return RawDevice({{0, bytes}}, bytes.size(), 1 << 20, lead + 2);
}

// The bytes are kept as they are, padded to a whole unit, with the file cluster left at 2.
RawDevice RawDevice::exact(const Bytes& bytes) {
    return RawDevice({{0, bytes}}, bytes.size());
}

// The reader is destroyed first because it reads through the volume handle.
RawDevice::~RawDevice() {
    Reader.reset();
    platform::closeVolume(Volume);
}

std::u16string RawDevice::widePath() const {
    return platform::utf8ToWide(Path.string());
}

// The result is trimmed to what was actually read, so a request past the end returns fewer bytes
// or none.
Bytes RawDevice::bytesAt(std::uint64_t offset, std::uint64_t count) const {
    std::ifstream in(Path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Scan index n maps to offset (n - 2) units.
Bytes RawDevice::at(std::uint32_t cluster, std::uint64_t count) const {
    return bytesAt(std::uint64_t{cluster - 2} * kRawClusterSize, count);
}

// The buffer holds up to bufferClusters units from `cluster`, cut at length(), and is empty past
// the end; without `limit` the device's own limit is used.
ExamineResult RawDevice::examine(Plugin& plugin, std::uint32_t cluster, std::optional<std::uint32_t> limit,
                                 std::uint32_t bufferClusters) {
    const std::uint64_t from = std::uint64_t{cluster - 2} * kRawClusterSize;
    const std::uint64_t to = std::min(length(), from + std::uint64_t{bufferClusters} * kRawClusterSize);
    return examineWith(plugin, bytesAt(from, to > from ? to - from : 0), cluster,
                       limit.value_or(this->limit()));
}

// Parking the reader at parkAt before the call and comparing afterwards detects a plug-in that
// leaves the reader moved.
ExamineResult RawDevice::examineWith(Plugin& plugin, const Bytes& buffer, std::uint32_t cluster,
                                     std::uint32_t limit, std::uint64_t parkAt, std::uint32_t foundCount) {
    Reader->Seek(static_cast<std::int64_t>(parkAt), 0);
    std::uint64_t size = 0xDEADBEEF;  // every plug-in must clear it
    const char* extension = nullptr;
    ExamineResult r;
    // startCluster starts as the offered cluster, so a plug-in that does not change it reports
    // that cluster.
    r.cluster = cluster;
    r.startCluster = cluster;
    r.answer = plugin.Examine(buffer.data(), static_cast<std::uint32_t>(buffer.size()), Reader.get(), cluster,
                              limit, kRawClusterSize, foundCount, &size, &extension, &r.startCluster);
    r.size = size;
    if (extension != nullptr)
        r.extension = extension;
    r.readerAt = readerPosition();
    EXPECT_EQ(r.readerAt, parkAt) << "the plug-in must put the reader back (cluster " << cluster << ")";
    return r;
}

// Stops at the first cluster that reports a size or declines, with units() + 1 as the last index
// tried. If none does, the last result is returned, or a default one when `from` is already past
// the end.
ExamineResult RawDevice::examineUntilFound(Plugin& plugin, std::uint32_t from,
                                           std::optional<std::uint32_t> limit) {
    ExamineResult r;
    for (std::uint32_t cluster = from; cluster < units() + 2; ++cluster) {
        r = examine(plugin, cluster, limit);
        if (r.size != 0 || !r.answer)
            break;
    }
    return r;
}

// Only reports with a size or a refusal are kept, and each offer uses the device's limit.
std::vector<ExamineResult> RawDevice::examineEach(Plugin& plugin, std::uint32_t from) {
    std::vector<ExamineResult> reports;
    for (std::uint32_t cluster = from; cluster < units() + 2; ++cluster) {
        ExamineResult r = examine(plugin, cluster);
        if (r.size != 0 || !r.answer)
            reports.push_back(r);
    }
    return reports;
}

// --- Through the scan driver -------------------------------------------------------------------------

::testing::AssertionResult isRegistered(std::string_view name) {
    // The first row with a matching name decides, and a row without a factory fails with its own
    // message.
    for (const auto& row : PluginRegistry()) {
        if (name == row.Name) {
            if (row.Create == nullptr)
                return ::testing::AssertionFailure() << "the registry row " << name << " creates no plug-in";
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the registry has no row " << name;
}

// The whole scan runs inside FindErasedFilesScan, and the host records its notifications while it
// runs. Each found file is then read back by index.
DeepScan::DeepScan(const RawDevice& device, std::uint32_t bufferSize) {
    Session =
        FindErasedFilesScan(device.widePath().c_str(), &RecordingHost::callback, Host.user(), bufferSize);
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
        // A null extension is stored as an empty string.
        Records.push_back({index, start, info.Extension != nullptr ? info.Extension : "", info.TypeCode,
                           (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow});
    }
}

DeepScan::~DeepScan() {
    CloseErasedFiles(Session);
}

std::vector<FoundRecord> DeepScan::startingAt(std::uint32_t cluster) const {
    std::vector<FoundRecord> out;
    for (const auto& r : Records) {
        if (r.startCluster == cluster)
            out.push_back(r);
    }
    return out;
}

std::vector<FoundRecord> DeepScan::ofType(std::uint32_t type) const {
    std::vector<FoundRecord> out;
    for (const auto& r : Records) {
        if (r.type == type)
            out.push_back(r);
    }
    return out;
}

// The output name depends only on the index, so restoring the same index twice writes to the same
// file.
Bytes DeepScan::restore(std::uint32_t index) const {
    const auto target = Out.file("restored" + std::to_string(index));
    if (!RestoreErasedFile(Session, index, platform::utf8ToWide(target.string()).c_str())) {
        throw std::runtime_error("restore failed");
    }
    return readAll(target);
}

// --- What a found file must look like ----------------------------------------------------------------

std::optional<Notification> expectFoundWhole(PluginFactory make, RawDevice& device, std::uint32_t cluster,
                                             const Bytes& file, const Expected& expected) {
    RecordingHost host;
    // The plug-in reports to the local host, so host.calls holds only this check's notifications.
    const std::unique_ptr<Plugin> plugin = make(&RecordingHost::callback, host.user());
    if (plugin == nullptr) {
        ADD_FAILURE() << "no plug-in was made";
        return std::nullopt;
    }
    // A plug-in that reports at the file's end is offered clusters from `cluster` onward; any
    // other plug-in is offered `cluster` alone.
    const ExamineResult r =
        expected.reportsAtEnd ? device.examineUntilFound(*plugin, cluster) : device.examine(*plugin, cluster);

    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, expected.length);
    EXPECT_EQ(r.extension, expected.extension);
    EXPECT_EQ(r.startCluster, cluster);
    if (!expected.reportsAtEnd) {
        EXPECT_EQ(r.cluster, cluster) << "reported at another cluster than the file's first";
    }
    EXPECT_EQ(plugin->GetTypeCode(), expected.type);
    // Only the overlap of the expected length and the file is compared, so a length that stops
    // short of the file's end still passes.
    const std::uint64_t common = std::min<std::uint64_t>(expected.length, file.size());
    EXPECT_TRUE(device.at(cluster, common) ==
                Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(common)))
        << "the device's bytes at the reported cluster are not the file's";

    // Exactly one notification must come from the whole sequence of offers.
    EXPECT_EQ(host.calls.size(), 1u) << "notifications";
    std::optional<Notification> heard;
    if (!host.calls.empty()) {
        heard = host.calls.front();
        EXPECT_EQ(heard->imageGiven, expected.picture);
        EXPECT_EQ(heard->extension, expected.extension);
        EXPECT_EQ(heard->type, expected.notifiedType);
        EXPECT_EQ(heard->size, expected.length);
        EXPECT_EQ(heard->foundCount, kFoundBefore);
        EXPECT_EQ(heard->cluster, cluster);
        EXPECT_EQ(heard->limit, device.limit());
    }

    // Without a host the file is kept all the same.
    const std::unique_ptr<Plugin> silent = make(nullptr, 0);
    const ExamineResult quiet =
        expected.reportsAtEnd ? device.examineUntilFound(*silent, cluster) : device.examine(*silent, cluster);
    EXPECT_TRUE(quiet.answer);
    EXPECT_EQ(quiet.size, expected.length) << "without a host";
    EXPECT_EQ(quiet.extension, expected.extension) << "without a host";
    return heard;
}

// Uses the device's own file cluster, so the scan must record exactly one file starting there.
void expectFoundByScan(const RawDevice& device, const DeepScan& scan, const Bytes& file,
                       const Expected& expected) {
    const std::uint32_t cluster = device.fileCluster();
    const auto here = scan.startingAt(cluster);
    ASSERT_EQ(here.size(), 1u) << "files recorded at the file's cluster";
    const FoundRecord& found = here.front();
    EXPECT_EQ(found.extension, expected.extension);
    EXPECT_EQ(found.type, static_cast<std::uint32_t>(expected.type));
    EXPECT_EQ(found.size, expected.length) << "file of " << file.size() << " bytes";

    const Bytes restored = scan.restore(found.index);
    ASSERT_EQ(restored.size(), found.size);
    // The overlap is compared for the same reason as in expectFoundWhole, while the device
    // comparison covers every restored byte.
    const std::size_t common = std::min(restored.size(), file.size());
    EXPECT_TRUE(
        std::equal(restored.begin(), restored.begin() + static_cast<std::ptrdiff_t>(common), file.begin()))
        << "restored bytes differ from the file's";
    EXPECT_TRUE(restored == device.at(cluster, restored.size())) << "restored bytes differ from the device's";

    // The host heard of it with the begin cluster, whichever cluster completed it.
    int notified = 0;
    for (const auto& n : scan.notifications()) {
        // The type is checked only on notifications that match cluster, size and extension.
        if (n.cluster == cluster && n.size == expected.length && n.extension == expected.extension) {
            ++notified;
            EXPECT_EQ(n.type, expected.notifiedType);
        }
    }
    EXPECT_EQ(notified, 1) << "notifications of the file";
}

}  // namespace norvex::test
