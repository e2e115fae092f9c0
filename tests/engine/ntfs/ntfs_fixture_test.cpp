// The NTFS session on volumes made by real tools: the committed images (mkntfs and ntfs-3g), the
// whole-disk image of Debian's forensics-samples-ntfs, and damaged copies of a committed image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/include/norvex_ext.h"
#include "engine/ntfs/ntfs_undelete.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::runCommand;
using test::shellQuote;

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "../../fixtures/ntfs";
const std::string kForensics = "/usr/share/forensics-samples";

std::vector<std::vector<std::string>> readTsv(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t')) {
            fields.push_back(field);
        }
        if (!line.empty() && line.back() == '\t') {
            fields.emplace_back();
        }
        rows.push_back(fields);
    }
    return rows;
}

std::string unpack(const test::TempDir& dir, const std::string& xz, const std::string& name) {
    std::string target = dir.file(name).string();
    auto r = runCommand("xz -dc " + shellQuote(xz) + " > " + shellQuote(target));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return target;
}

std::string sha256(const std::filesystem::path& file) {
    auto r = runCommand("sha256sum " + shellQuote(file.string()));
    return r.out.substr(0, 64);
}

bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    return runCommand("cmp -s " + shellQuote(a.string()) + " " + shellQuote(b.string())).exitCode == 0;
}

std::unique_ptr<IUndeleter> open(const std::string& volume, NtfsUndelete*& ntfs) {
    bool isNtfs = false;
    auto session = OpenNtfsSession(platform::utf8ToWide(volume), 7, isNtfs);
    EXPECT_TRUE(isNtfs) << volume;
    ntfs = static_cast<NtfsUndelete*>(session.get());
    return session;
}

class NtfsFixture : public ::testing::TestWithParam<std::string> {};

// Listed: every deleted file of the manifest, with its folder, name and size, and nothing else; each
// restore succeeds, and the files whose clusters were not reused come back byte for byte.
TEST_P(NtfsFixture, ListsAndRestoresTheManifest) {
    test::TempDir dir;
    std::string image = unpack(dir, (kFixtures / (GetParam() + ".img.xz")).string(), "volume.img");
    auto manifest = readTsv(kFixtures / (GetParam() + ".manifest.tsv"));
    ASSERT_GT(manifest.size(), 1u);
    ASSERT_EQ(manifest[0],
              (std::vector<std::string>{"path", "long_name", "size", "sha256", "state", "record"}));

    NtfsUndelete* ntfs = nullptr;
    auto session = open(image, ntfs);
    ASSERT_NE(session, nullptr);
    using Row = std::tuple<std::string, std::string, std::uint64_t, std::uint32_t>;
    std::set<Row> expected;
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        const auto& m = manifest[i];
        expected.insert({m[0], m[1], std::stoull(m[2]), static_cast<std::uint32_t>(std::stoul(m[5]))});
    }
    std::set<Row> listed;
    const auto& found = ntfs->foundFiles();
    for (const auto& f : found) {
        listed.insert({platform::wideToUtf8(f.PathW), platform::wideToUtf8(f.LongName),
                       (std::uint64_t{f.SizeHigh} << 32) | f.SizeLow, f.StartCluster});
    }
    EXPECT_EQ(listed, expected);

    int intact = 0;
    int intactInManifest = 0;
    for (std::size_t m = 1; m < manifest.size(); ++m) {
        intactInManifest += manifest[m][4] == "intact" ? 1 : 0;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        auto target = dir.file("restored-" + std::to_string(i));
        std::string name = platform::wideToUtf8(found[i].LongName);
        EXPECT_TRUE(
            session->RestoreErasedFile(static_cast<std::uint32_t>(i), platform::utf8ToWide(target.string())))
            << name;
        EXPECT_EQ(std::filesystem::file_size(target),
                  (std::uint64_t{found[i].SizeHigh} << 32) | found[i].SizeLow)
            << name;
        for (std::size_t m = 1; m < manifest.size(); ++m) {
            if (manifest[m][1] == name && manifest[m][4] == "intact") {
                EXPECT_EQ(sha256(target), manifest[m][3]) << name;
                ++intact;
            }
        }
    }
    EXPECT_GT(intactInManifest, 0);
    EXPECT_EQ(intact, intactInManifest);
}

// Through the C interface, as the wizard and the tool ask: 3 for each deleted file a live file has
// taken clusters of since (the manifest's "reused", checked with The Sleuth Kit when the image was
// made), 1 for every other one, resident ones included.
TEST_P(NtfsFixture, RecoverabilityFromTheBitmapThroughTheCInterface) {
    test::TempDir dir;
    std::string image = unpack(dir, (kFixtures / (GetParam() + ".img.xz")).string(), "volume.img");
    auto manifest = readTsv(kFixtures / (GetParam() + ".manifest.tsv"));
    ASSERT_GT(manifest.size(), 1u);

    NorvexSession session = FindErasedFiles(platform::utf8ToWide(image).c_str(), 7);
    ASSERT_NE(session, nullptr);
    std::map<std::uint32_t, unsigned> byRecord;
    for (std::int32_t i = 0; i < GetFoundFilesCount(session); ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_RECOVERABILITY;
        ASSERT_EQ(GetFileInfo(session, static_cast<std::uint32_t>(i), &info), NORVEX_REQUEST_RECOVERABILITY);
        std::uint32_t record = 0;
        std::uint32_t first = 0;
        ASSERT_TRUE(NorvexGetFileClusters(session, static_cast<std::uint32_t>(i), &record, &first));
        byRecord[record] = info.Recoverability;
    }
    CloseErasedFiles(session);

    ASSERT_EQ(byRecord.size(), manifest.size() - 1);
    for (std::size_t m = 1; m < manifest.size(); ++m) {
        const auto it = byRecord.find(static_cast<std::uint32_t>(std::stoul(manifest[m][5])));
        ASSERT_NE(it, byRecord.end()) << manifest[m][1];
        EXPECT_EQ(it->second, manifest[m][4] == "reused" ? 3u : 1u)
            << manifest[m][1] << " (" << manifest[m][4] << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixture,
                         ::testing::Values("ntfs", "ntfs-512", "ntfs-4k", "ntfs-low", "ntfs-reused"));

// What ntfs-reused is for: deleted photos whose clusters live files took since, the whole of one and
// a part of the other, beside a deleted photo whose clusters nothing took and a resident deleted note.
TEST(NtfsReusedClusters, ManifestHoldsTakenFreeAndResidentFiles) {
    auto manifest = readTsv(kFixtures / "ntfs-reused.manifest.tsv");
    std::set<std::string> reused;
    std::set<std::string> free;
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        (manifest[i][4] == "reused" ? reused : free).insert(manifest[i][1]);
    }
    EXPECT_EQ(reused, (std::set<std::string>{"IMG_0002.JPG", "IMG_0003.JPG"}));
    EXPECT_EQ(free, (std::set<std::string>{"IMG_0004.JPG", "заметка.txt"}));
}

// What ntfs-low is for: deleted files in the records from 24 to 29, one of them with its data in
// clusters, the other resident. The case above lists and restores them.
TEST(NtfsLowRecords, ManifestHoldsFilesBelowRecord30) {
    auto manifest = readTsv(kFixtures / "ntfs-low.manifest.tsv");
    std::set<std::string> low;
    bool clusters = false;
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        const auto record = std::stoul(manifest[i][5]);
        if (record >= 24 && record <= 29) {
            low.insert(manifest[i][1]);
            clusters = clusters || std::stoull(manifest[i][2]) > 1024;
        }
    }
    EXPECT_EQ(low, (std::set<std::string>{"early.jpg", "early note.txt"}));
    EXPECT_TRUE(clusters);
}

// Debian's forensics-samples-ntfs: an MBR disk with the NTFS volume at 1 MiB whose folders ending
// in "2" were deleted. The Sleuth Kit's tsk_recover is the referee for the restores.
TEST(ForensicsNtfsSession, ListsEveryDeletedFileAndRestoresWhatTheRefereeRestores) {
    test::TempDir dir;
    std::string image = unpack(dir, kForensics + "/fs.ntfs.xz", "fs.ntfs");
    NtfsUndelete* ntfs = nullptr;
    auto session = open(image + "@1048576", ntfs);
    ASSERT_NE(session, nullptr);

    std::map<std::string, std::size_t> byPath;  // folder/name -> index
    const auto& found = ntfs->foundFiles();
    for (std::size_t i = 0; i < found.size(); ++i) {
        byPath[platform::wideToUtf8(found[i].PathW) + "/" + platform::wideToUtf8(found[i].LongName)] = i;
    }
    std::size_t originals = 0;
    for (const std::string folder : {"audio2", "movie2", "pic2", "text2"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(kForensics + "/original-files/" + folder)) {
            std::string key = folder + "/" + entry.path().filename().string();
            ++originals;
            auto it = byPath.find(key);
            ASSERT_NE(it, byPath.end()) << key << " not listed";
            const auto& f = found[it->second];
            EXPECT_EQ((std::uint64_t{f.SizeHigh} << 32) | f.SizeLow, std::filesystem::file_size(entry.path()))
                << key;
        }
    }
    EXPECT_EQ(found.size(), originals);  // nothing else: no system record is taken for a file

    auto referee = dir.file("tsk");
    auto r = runCommand("tsk_recover -o 2048 " + shellQuote(image) + " " + shellQuote(referee.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int refereeIdentical = 0;
    int ourIdentical = 0;
    for (const auto& [key, index] : byPath) {
        auto original = std::filesystem::path(kForensics + "/original-files") / key;
        auto target = dir.file("restored-" + std::to_string(index));
        EXPECT_TRUE(session->RestoreErasedFile(static_cast<std::uint32_t>(index),
                                               platform::utf8ToWide(target.string())))
            << key;
        bool ours = sameBytes(target, original);
        bool theirs = std::filesystem::exists(referee / key) && sameBytes(referee / key, original);
        ourIdentical += ours ? 1 : 0;
        refereeIdentical += theirs ? 1 : 0;
        if (theirs) {
            EXPECT_TRUE(ours) << key << " comes back byte for byte from the referee but not from us";
        }
    }
    RecordProperty("referee_identical", refereeIdentical);
    RecordProperty("norvex_identical", ourIdentical);
    std::printf(
        "forensics-samples-ntfs: %zu deleted files listed; byte-identical restores: tsk_recover %d, norvex "
        "%d\n",
        found.size(), refereeIdentical, ourIdentical);
    EXPECT_GT(refereeIdentical, 0);
}

// Damaged copies of a committed image: random bytes of random MFT records changed. Nothing may
// crash, hang or read outside a buffer (the sanitizer build watches), and a restore that reports
// success must have written exactly the listed size.
TEST(NtfsDamagedMft, NeverReportsAShortRestoreAsSuccess) {
    test::TempDir dir;
    std::string image = unpack(dir, (kFixtures / "ntfs.img.xz").string(), "volume.img");
    std::vector<std::uint8_t> boot(512);
    {
        std::ifstream in(image, std::ios::binary);
        in.read(reinterpret_cast<char*>(boot.data()), 512);
    }
    const std::uint64_t cluster = static_cast<std::uint64_t>(boot[11] | (boot[12] << 8)) * boot[13];
    std::uint64_t mftCluster = 0;
    for (int i = 0; i < 8; ++i) {
        mftCluster |= std::uint64_t{boot[48 + i]} << (8 * i);
    }
    const std::uint64_t mft = mftCluster * cluster;
    const std::uint64_t records = 100;
    std::vector<char> original(records * 1024);
    {
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(mft));
        in.read(original.data(), static_cast<std::streamsize>(original.size()));
    }

    std::mt19937 random(20240611);
    int sessions = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<char> damaged = original;
        const int records_hit = 1 + static_cast<int>(random() % 4);
        for (int h = 0; h < records_hit; ++h) {
            // Record 0 now and then, otherwise the records of the files.
            std::uint64_t record = random() % 5 == 0 ? 0 : 64 + random() % 36;
            const int bytes = 1 + static_cast<int>(random() % 12);
            for (int b = 0; b < bytes; ++b) {
                damaged[record * 1024 + random() % 1024] = static_cast<char>(random());
            }
        }
        {
            std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(mft));
            out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        bool isNtfs = false;
        auto session = OpenNtfsSession(platform::utf8ToWide(image), 7, isNtfs);
        EXPECT_EQ(isNtfs, session != nullptr);
        if (!session) {
            continue;
        }
        ++sessions;
        auto* ntfs = static_cast<NtfsUndelete*>(session.get());
        const auto& found = ntfs->foundFiles();
        EXPECT_LE(found.size(), records);
        for (std::size_t i = 0; i < found.size(); ++i) {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = 7;
            EXPECT_NE(session->GetFileInfo(static_cast<std::uint32_t>(i), &info) & 1, 0);
            EXPECT_FALSE(found[i].LongName.empty());
            EXPECT_LE(found[i].PathW.size(), kMaxPathLength);
            const std::uint64_t size = (std::uint64_t{found[i].SizeHigh} << 32) | found[i].SizeLow;
            if (size > 8 * 1024 * 1024) {
                continue;  // a damaged size field; reading it whole would only take time
            }
            auto target = dir.file("out");
            if (session->RestoreErasedFile(static_cast<std::uint32_t>(i),
                                           platform::utf8ToWide(target.string()))) {
                EXPECT_EQ(std::filesystem::file_size(target), size) << "round " << round << " file " << i;
            }
        }
    }
    EXPECT_GT(sessions, 20);
}

}  // namespace
}  // namespace norvex
