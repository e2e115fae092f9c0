// The scan finds the same with any number of threads and with or without its lead-byte index: the
// same files in the same order, the same notifications with the same pictures, the same answers.
// The device holds every sample file of the plug-in tests, the damaged pictures and the camera
// samples, each at the start of a unit with noise between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/io/found_file.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/scan/scan_driver.h"
#include "tests/engine/plugins/camera_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::kRawClusterSize;
using test::RawDevice;

// Every call the scan makes to its host, progress included, with a digest of a picture's pixels.
struct Call {
    std::uint32_t type = 0;
    std::string extension;
    std::uint64_t size = 0;
    std::uint32_t foundCount = 0;
    std::uint32_t cluster = 0;
    std::uint32_t limit = 0;
    int width = 0;
    int height = 0;
    std::uint64_t pixels = 0;

    bool operator==(const Call&) const = default;
};

void PrintTo(const Call& c, std::ostream* os) {
    *os << "{type " << c.type << " '" << c.extension << "' size " << c.size << " found " << c.foundCount
        << " cluster " << c.cluster << " picture " << c.width << "x" << c.height << "}";
}

struct Host {
    std::vector<Call> calls;
    std::uint32_t stopAtCluster = 0;  // the progress notification for this cluster answers 0
    bool rejectEveryThirdFile = false;
    std::uint32_t files = 0;

    static std::uint8_t callback(const void* image, const char* extension, std::uint32_t type,
                                 std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                 std::uint32_t cluster, std::uint32_t limit, std::uintptr_t user) {
        auto* host = reinterpret_cast<Host*>(user);
        Call call{type,
                  extension != nullptr ? extension : "",
                  (std::uint64_t{sizeHigh} << 32) | sizeLow,
                  foundCount,
                  cluster,
                  limit};
        if (image != nullptr) {
            const auto* picture = static_cast<const NorvexImage*>(image);
            call.width = picture->Width;
            call.height = picture->Height;
            std::uint64_t digest = 1469598103934665603ull;
            const std::size_t count = std::size_t(picture->Width) * std::size_t(picture->Height);
            for (std::size_t i = 0; i < count; ++i) {
                digest = (digest ^ picture->Pixels[i]) * 1099511628211ull;
            }
            call.pixels = digest;
        }
        host->calls.push_back(call);
        if (type == 0) {
            return cluster == host->stopAtCluster ? 0 : 1;
        }
        return host->rejectEveryThirdFile && ++host->files % 3 == 0 ? 0 : 1;
    }
};

struct Outcome {
    std::vector<FoundFile> found;
    std::vector<Call> calls;
};

struct Tuning {
    unsigned threads;
    bool index;
    std::uint32_t bufferSize;
};

void PrintTo(const Tuning& t, std::ostream* os) {
    *os << t.threads << " threads, index " << (t.index ? "on" : "off") << ", buffer " << t.bufferSize;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every sample, then two copies of each picture cut short, each at a unit boundary after a few units
// of noise; the device ends with noise.
const RawDevice& mixedDevice() {
    static const RawDevice* device = [] {
        const auto fixtures = test::camera::fixturesDir().parent_path();
        std::vector<Bytes> files;
        for (const auto& path : filesIn(fixtures / "samples"))
            files.push_back(readFile(path));
        for (const auto& path : filesIn(fixtures / "pictures")) {
            if (path.extension() == ".tsv")
                continue;
            Bytes picture = readFile(path);
            files.push_back(picture);
            files.emplace_back(picture.begin(),
                               picture.begin() + static_cast<std::ptrdiff_t>(picture.size() / 2));
        }
        for (const auto& row : test::camera::manifest())
            files.push_back(test::camera::sample(row.name));

        std::vector<RawDevice::Piece> pieces;
        std::uint64_t at = 0;
        unsigned seed = 100;
        for (const Bytes& file : files) {
            const std::uint64_t gap = kRawClusterSize * (1 + seed % 4);
            pieces.push_back({at, test::noise(gap, seed++)});
            at += gap;
            pieces.push_back({at, file});
            at += (file.size() + kRawClusterSize - 1) / kRawClusterSize * kRawClusterSize;
        }
        pieces.push_back({at, test::noise(64 * kRawClusterSize, seed)});
        at += 64 * kRawClusterSize;
        return new RawDevice(pieces, at);
    }();
    return *device;
}

Outcome scan(const RawDevice& device, const Tuning& tuning, Host host = {}) {
    Outcome out;
    const auto plugins = CreatePlugins(&Host::callback, reinterpret_cast<std::uintptr_t>(&host));
    auto& shared = const_cast<RawDevice&>(device);
    ScanTuning settings;
    settings.Threads = tuning.threads;
    settings.LeadIndex = tuning.index;
    EXPECT_TRUE(RunSignatureScan(*shared.reader(), kRawClusterSize, device.limit(), plugins, &Host::callback,
                                 reinterpret_cast<std::uintptr_t>(&host), tuning.bufferSize, out.found,
                                 settings));
    out.calls = std::move(host.calls);
    return out;
}

void expectSameFound(const std::vector<FoundFile>& expected, const std::vector<FoundFile>& actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("found file " + std::to_string(i));
        EXPECT_EQ(actual[i].Extension, expected[i].Extension);
        EXPECT_EQ(actual[i].SizeLow, expected[i].SizeLow);
        EXPECT_EQ(actual[i].SizeHigh, expected[i].SizeHigh);
        EXPECT_EQ(actual[i].StartCluster, expected[i].StartCluster);
        EXPECT_EQ(actual[i].FirstCluster, expected[i].FirstCluster);
        EXPECT_EQ(actual[i].TypeCode, expected[i].TypeCode);
        EXPECT_EQ(actual[i].Recoverability, expected[i].Recoverability);
    }
}

void expectSameCalls(const std::vector<Call>& expected, const std::vector<Call>& actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "call " << i;
    }
}

class ScanThreadsTest : public ::testing::TestWithParam<Tuning> {};

// The single-threaded scan without the index, as the driver always ran, is the reference.
TEST_P(ScanThreadsTest, FindsAndTellsTheHostExactlyWhatTheSingleThreadedScanDoes) {
    const RawDevice& device = mixedDevice();
    const Outcome reference = scan(device, {1, false, GetParam().bufferSize});
    // The device is worth comparing on: files of many kinds, pictures among them.
    std::map<std::uint32_t, int> types;
    for (const FoundFile& file : reference.found)
        ++types[file.TypeCode];
    ASSERT_GE(types.size(), 10u);
    ASSERT_GE(types[kTypeDecodedPicture], 10);

    const Outcome tuned = scan(device, GetParam());
    expectSameFound(reference.found, tuned.found);
    expectSameCalls(reference.calls, tuned.calls);
}

TEST_P(ScanThreadsTest, TheHostsRefusalsAndItsStopLandWhereTheyDidSingleThreaded) {
    const RawDevice& device = mixedDevice();
    Host refusing;
    refusing.rejectEveryThirdFile = true;
    const Outcome reference = scan(device, {1, false, GetParam().bufferSize}, refusing);
    const Outcome tuned = scan(device, GetParam(), refusing);
    expectSameFound(reference.found, tuned.found);
    expectSameCalls(reference.calls, tuned.calls);

    // Stopped halfway, with pictures being judged ahead of the stop.
    Host stopping;
    stopping.stopAtCluster = device.limit() / 2;
    const Outcome stoppedReference = scan(device, {1, false, GetParam().bufferSize}, stopping);
    const Outcome stopped = scan(device, GetParam(), stopping);
    ASSERT_FALSE(stoppedReference.calls.empty());
    EXPECT_EQ(stoppedReference.calls.back().cluster, device.limit() / 2);
    EXPECT_LT(stoppedReference.found.size(), scan(device, {1, false, GetParam().bufferSize}).found.size());
    expectSameFound(stoppedReference.found, stopped.found);
    expectSameCalls(stoppedReference.calls, stopped.calls);
}

// Buffers of 64 clusters make many blocks and a look-ahead of many of them; an odd size leaves files
// across block ends; the wizard's 8 MiB holds the whole device in one.
INSTANTIATE_TEST_SUITE_P(Tunings, ScanThreadsTest,
                         ::testing::Values(Tuning{1, true, 64 * kRawClusterSize},
                                           Tuning{2, true, 64 * kRawClusterSize},
                                           Tuning{4, true, 64 * kRawClusterSize},
                                           Tuning{4, false, 37 * kRawClusterSize},
                                           Tuning{3, true, 37 * kRawClusterSize}, Tuning{4, true, 8u << 20}));

// The index leaves a plug-in out only where its own Examine answers nothing: every plug-in, offered
// each of the device's units, reports and changes nothing where its first or fifth and sixth bytes
// rule it out.
TEST(LeadIndexTest, APluginLeftOutWouldHaveFoundNothingThere) {
    const RawDevice& device = mixedDevice();
    auto& shared = const_cast<RawDevice&>(device);
    const auto plugins = CreatePlugins(nullptr, 0);
    std::size_t ruledOut = 0;
    for (std::uint32_t cluster = 2; cluster < device.limit(); ++cluster) {
        const Bytes unit = device.at(cluster, 8);
        ASSERT_EQ(unit.size(), 8u);
        for (const auto& plugin : plugins) {
            if (plugin->MayStartWith(unit[0], unit[1]) && plugin->MayHoldAtFour(unit[4], unit[5]))
                continue;
            ++ruledOut;
            const test::ExamineResult result = shared.examine(*plugin, cluster, std::nullopt, 1);
            ASSERT_EQ(result.size, 0u) << "cluster " << cluster;
            ASSERT_TRUE(result.answer) << "cluster " << cluster;
        }
    }
    EXPECT_GT(ruledOut, std::size_t{device.limit()});
}

}  // namespace
}  // namespace norvex
