#include "engine/plugins/raw_tiff_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/plugins/gdiplus_plugin.h"
#include "tests/engine/plugins/camera_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::camera::Bytes;
using test::camera::MemoryStream;

// clang-format off
constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kIfd = 13;
constexpr std::uint16_t kSubfileType = 254, kWidth = 256, kBits = 258, kCompression = 259, kPhotometric = 262,
                        kMake = 271, kModel = 272, kStripOffsets = 273, kSamples = 277, kStripByteCounts = 279,
                        kSubIfds = 330, kJpegOffset = 513, kJpegLength = 514, kExif = 34665, kMakerNote = 37500,
                        kDngVersion = 50706;
// clang-format on

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;
};

// A TIFF laid out by hand: fields in either byte order, directories where the test puts them.
class TiffBytes {
public:
    TiffBytes(std::size_t size, bool bigEndian, std::uint16_t magic, std::uint32_t firstDirectory)
        : bytes(size, 0), Big(bigEndian) {
        bytes[0] = bytes[1] = Big ? 'M' : 'I';
        put16(2, magic);
        put32(4, firstDirectory);
    }
    void put16(std::size_t at, std::uint16_t v) {
        Big ? test::camera::putBe(bytes, at, v, 2) : test::camera::putLe(bytes, at, v, 2);
    }
    void put32(std::size_t at, std::uint32_t v) {
        Big ? test::camera::putBe(bytes, at, v, 4) : test::camera::putLe(bytes, at, v, 4);
    }
    void text(std::size_t at, const std::string& s) { std::copy(s.begin(), s.end(), bytes.begin() + at); }
    // The directory's table at `at`: entry count, entries, the next directory's offset.
    void directory(std::uint32_t at, const std::vector<TiffEntry>& entries, std::uint32_t next) {
        put16(at, static_cast<std::uint16_t>(entries.size()));
        std::uint32_t p = at + 2;
        for (const TiffEntry& e : entries) {
            put16(p, e.tag);
            put16(p + 2, e.type);
            put32(p + 4, e.count);
            if (e.type == kShort && e.count == 1) {
                put16(p + 8, static_cast<std::uint16_t>(e.value));  // a short value sits first in its field
            } else {
                put32(p + 8, e.value);
            }
            p += 12;
        }
        put32(p, next);
    }

    Bytes bytes;

private:
    bool Big;
};

// --- Naming: what the Make, Model and DNGVersion tags and the image fields make a TIFF ----------------

struct NamingCase {
    const char* name;
    const char* make;  // empty: no Make tag
    const char* model;
    std::uint16_t magic;
    std::uint16_t compression;
    std::uint16_t photometric;
    std::uint16_t samples;
    std::uint16_t bits;
    bool dngVersion;
    bool canonMark;
    const char* expected;  // null: a plain TIFF
};

void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint16_t kCfa = 32803, kRgb = 2, kGrey = 1, kLinearRaw = 34892;

// clang-format off
const NamingCase kNamingCases[] = {
    {"CanonWithItsMark",    "Canon",                 "Canon EOS 5D",   42, 6,     kCfa, 1, 14, false, true,  "cr2"},
    {"CanonWithoutItsMark", "Canon",                 "Canon EOS-1D",   42, 1,     kCfa, 1, 12, false, false, "tif"},
    {"Nikon",               "NIKON CORPORATION",     "NIKON D700",     42, 34713, kCfa, 1, 14, false, false, "nef"},
    {"NikonCoolpix",        "NIKON",                 "COOLPIX P7000",  42, 34713, kCfa, 1, 12, false, false, "nrw"},
    {"Sony",                "SONY",                  "ILCE-7M3",       42, 32767, kCfa, 1, 12, false, false, "arw"},
    {"SonyR1",              "SONY",                  "DSC-R1",         42, 32767, kCfa, 1, 12, false, false, "sr2"},
    {"SonyF828",            "SONY",                  "DSC-F828",       42, 1,     kCfa, 1, 12, false, false, "srf"},
    {"Pentax",              "PENTAX Corporation",    "PENTAX K10D",    42, 65535, kCfa, 1, 12, false, false, "pef"},
    {"Ricoh",               "RICOH IMAGING COMPANY", "PENTAX K-1",     42, 65535, kCfa, 1, 14, false, false, "pef"},
    {"Hasselblad",          "Hasselblad",            "H3D-31",         42, 1,     kCfa, 1, 16, false, false, "3fr"},
    {"Epson",               "SEIKO EPSON CORP.",     "R-D1",           42, 32769, kCfa, 1, 12, false, false, "erf"},
    {"Mamiya",              "Mamiya-OP Co.,Ltd.",    "ZD",             42, 1,     kCfa, 1, 12, false, false, "mef"},
    {"KodakDcs",            "EASTMAN KODAK COMPANY", "DCS Pro 14N",    42, 65000, kCfa, 1, 12, false, false, "dcr"},
    {"KodakEasyShare",      "EASTMAN KODAK COMPANY", "KODAK Z1015 IS", 42, 32867, kCfa, 1, 12, false, false, "kdc"},
    {"PhaseOne",            "Phase One",             "IQ180",          42, 1,     kCfa, 1, 16, false, false, "iiq"},
    {"Leaf",                "Leaf",                  "Aptus 75",       42, 1,     kCfa, 1, 16, false, false, "mos"},
    {"Samsung",             "SAMSUNG",               "NX1",            42, 32770, kCfa, 1, 12, false, false, "srw"},
    // DNGVersion names the file whoever made the camera.
    {"DngFromCanon",        "Canon",                 "Canon EOS 5D",   42, 7,     kCfa, 1, 16, true,  true,  "dng"},
    {"DngLinear",           "",                      "",               42, 7,     kLinearRaw, 3, 16, true, false, "dng"},
    // The cameras' own header numbers name the file before anything else.
    {"Panasonic",           "Panasonic",             "DMC-GH4",        0x55, 34316, kCfa, 1, 12, false, false, "rw2"},
    {"Leica",               "LEICA",                 "D-LUX 4",        0x55, 34316, kCfa, 1, 12, false, false, "rwl"},
    {"OlympusRO",           "OLYMPUS IMAGING CORP.", "E-M5",           0x4F52, 1, kCfa, 1, 12, false, false, "orf"},
    {"OlympusRS",           "OLYMPUS CORPORATION",   "E-M1",           0x5352, 1, kCfa, 1, 12, false, false, "orf"},
    // Raw sensor data from a camera this engine names nothing for.
    {"UnknownMakerCfa",     "Norvex Optics",         "NV-72",          42, 1,     kCfa, 1, 12, false, false, "tif"},
    {"RawCompressionAlone", "",                      "",               42, 34713, kGrey, 1, 12, false, false, "tif"},
    // A camera maker's single samples of 10 to 16 bits are sensor data even without a CFA tag ...
    {"MakerGrey12",         "NIKON",                 "NIKON D1",       42, 1,     kGrey, 1, 12, false, false, "nef"},
    // ... but pictures stay pictures: RGB from a camera, 16-bit grey from a scanner, 8-bit grey.
    {"MakerRgb",            "NIKON",                 "E990",           42, 1,     kRgb, 3, 8,  false, false, nullptr},
    {"ScannerGrey16",       "Norvex Scan",           "S1",             42, 1,     kGrey, 1, 16, false, false, nullptr},
    {"MakerGrey8",          "SONY",                  "DSC-P52",        42, 1,     kGrey, 1, 8,  false, false, nullptr},
    {"CanonMarkRgb",        "Canon",                 "Canon EOS 5D",   42, 5,     kRgb, 3, 8,  false, true,  "cr2"},
    {"MarkWithoutCanon",    "Norvex",                "NV",             42, 5,     kRgb, 3, 8,  false, true,  nullptr},
};
// clang-format on

// One directory with the case's fields and a strip of 100 bytes at 400.
TiffBytes namingTiff(const NamingCase& c) {
    TiffBytes t(512, false, c.magic, 16);
    if (c.canonMark) {
        t.text(8, "CR\x02");
    }
    std::vector<TiffEntry> entries = {
        {kSubfileType, kLong, 1, 0},
        {kWidth, kLong, 1, 10},
        {kBits, kShort, 1, c.bits},
        {kCompression, kShort, 1, c.compression},
        {kPhotometric, kShort, 1, c.photometric},
        {kStripOffsets, kLong, 1, 400},
        {kSamples, kShort, 1, c.samples},
        {kStripByteCounts, kLong, 1, 100},
    };
    if (*c.make != '\0') {
        entries.push_back({kMake, kAscii, static_cast<std::uint32_t>(std::strlen(c.make) + 1), 200});
        entries.push_back({kModel, kAscii, static_cast<std::uint32_t>(std::strlen(c.model) + 1), 260});
        t.text(200, c.make);
        t.text(260, c.model);
    }
    if (c.dngVersion) {
        entries.push_back({kDngVersion, kByte, 4, 0x00000401});
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    t.directory(16, entries, 0);
    return t;
}

class RawNamingTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(RawNamingTest, MakeModelAndImageFieldsNameTheFile) {
    const NamingCase& c = GetParam();
    const Bytes bytes = namingTiff(c).bytes;
    const test::camera::Measured m = test::camera::measure(&MeasureRawTiff, bytes);
    if (c.expected == nullptr) {
        EXPECT_FALSE(m.length) << "measured as " << m.extension;
    } else {
        ASSERT_TRUE(m.length);
        EXPECT_EQ(m.extension, c.expected);
        EXPECT_EQ(*m.length, 500u);  // the strip's end
    }
    // The picture plug-in declines by the same judgement.
    MemoryStream stream(bytes);
    EXPECT_EQ(IsCameraRawTiff(stream, bytes.size(), bytes), c.expected != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fields, RawNamingTest, ::testing::ValuesIn(kNamingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The picture plug-in leaves raws alone, and keeps plain TIFFs ------------------------------------

TEST(RawTiffPluginTest, ThePicturePluginDeclinesEveryTiffBasedSampleAndTakesThePlainTiffs) {
    std::size_t raws = 0;
    for (const auto& row : test::camera::manifest()) {
        const Bytes& file = test::camera::sample(row.name);
        if (!(test::camera::getBe(file, 0, 4) == 0x49492A00 ||
              test::camera::getBe(file, 0, 4) == 0x4D4D002A)) {
            continue;
        }
        ++raws;
        auto device = test::RawDevice::amongNoise(file);
        GdiPlusPlugin picture(nullptr, 0);
        EXPECT_EQ(device.examine(picture, device.fileCluster()).size, 0u)
            << row.name << " taken as a picture";
        RawTiffPlugin raw(nullptr, 0);
        const auto r = device.examine(raw, device.fileCluster());
        EXPECT_EQ(r.size, file.size()) << row.name;
        EXPECT_EQ(r.extension, row.extension);
    }
    EXPECT_EQ(raws, 14u);
    // Plain TIFFs, one with a Make tag and EXIF data, stay the picture plug-in's.
    for (const char* name : {"tiff_exif.tif", "tiff_le_strips.tif", "tiff_be_strips.tif", "tiff_tiled.tif"}) {
        const Bytes file = test::picture(name);
        auto device = test::RawDevice::amongNoise(file);
        GdiPlusPlugin picture(nullptr, 0);
        // A TIFF's last byte may be the pad that rounds an odd end up to a word.
        const std::uint64_t size = device.examine(picture, device.fileCluster()).size;
        EXPECT_TRUE(size == file.size() || size + 1 == file.size()) << name << ": " << size;
        RawTiffPlugin raw(nullptr, 0);
        EXPECT_EQ(device.examine(raw, device.fileCluster()).size, 0u) << name << " taken as a raw";
    }
}

// --- Damage: one part of a real layout broken at a time ----------------------------------------------

// Where the JPEGs of a sample start, in file order.
std::vector<std::size_t> jpegStarts(const Bytes& file) {
    std::vector<std::size_t> out;
    for (std::size_t at = 0; at + 3 < file.size(); ++at) {
        if (file[at] == 0xFF && file[at + 1] == 0xD8 && file[at + 2] == 0xFF && file[at + 3] != 0xC4) {
            out.push_back(at);
        }
    }
    return out;
}

// Zeros from the middle of the JPEG at `start` to its end-of-image marker: erased clusters.
Bytes zeroSecondHalf(Bytes file, std::size_t start) {
    std::size_t end = start + 2;
    while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] == 0xD9)) {
        ++end;
    }
    std::fill(file.begin() + static_cast<std::ptrdiff_t>((start + end) / 2),
              file.begin() + static_cast<std::ptrdiff_t>(end + 2), 0);
    return file;
}

struct DamageCase {
    const char* name;
    const char* sample;
    Bytes (*damage)(const Bytes& file);
    bool found;  // found with the whole file's length, or not at all
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// In the CR2 the thumbnail comes first, then the full preview (a strip of the first directory); in
// the NEF the maker note's preview, then the SubIFD's full preview.
// clang-format off
const DamageCase kDamageCases[] = {
    {"Cr2Intact", "canon_eos.cr2", [](const Bytes& f) { return f; }, true},
    {"Cr2ThumbnailErased", "canon_eos.cr2", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[0]); }, false},
    {"Cr2PreviewStripErased", "canon_eos.cr2", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[1]); }, false},
    {"Cr2ThumbnailStartOverwritten", "canon_eos.cr2", [](const Bytes& f) {
         Bytes b = f;
         b[jpegStarts(f)[0]] = 0x00;
         return b;
     }, false},
    {"NefMakerNotePreviewErased", "nikon_d700.nef", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[0]); }, false},
    {"NefSubIfdPreviewErased", "nikon_d700.nef", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[1]); }, false},
    // A maker note of a layout this engine does not know is left out; the file is intact.
    {"NefUnknownMakerNote", "nikon_d700.nef", [](const Bytes& f) {
         Bytes b = f;
         b[test::camera::find(f, "Nikon")] = 'X';
         return b;
     }, true},
    {"OrfMakerNotePreviewErased", "olympus_em5.orf", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[0]); }, false},
    {"PefMakerNotePreviewErased", "pentax_k10d.pef", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[0]); }, false},
    {"Rw2EmbeddedJpegErased", "panasonic_gh4.rw2", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[0]); }, false},
    {"DngPreviewErased", "canon_eos.dng", [](const Bytes& f) { return zeroSecondHalf(f, jpegStarts(f)[0]); }, false},
    // The lossless JPEG of the CR2's sensor data is not a preview: damage there cannot be seen.
    {"Cr2SensorDataOverwritten", "canon_eos.cr2", [](const Bytes& f) {
         Bytes b = f;
         std::fill(b.end() - 3000, b.end() - 2, 0x11);
         return b;
     }, true},
};
// clang-format on

class RawDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RawDamageTest, OnlyAnIntactStructureAndDecodablePreviewsCount) {
    const DamageCase& c = GetParam();
    const Bytes& file = test::camera::sample(c.sample);
    const Bytes damaged = c.damage(file);
    ASSERT_EQ(damaged.size(), file.size());
    const test::camera::Measured m = test::camera::measure(&MeasureRawTiff, damaged);
    if (c.found) {
        ASSERT_TRUE(m.length);
        EXPECT_EQ(*m.length, file.size());
    } else {
        EXPECT_FALSE(m.length) << "measured " << *m.length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RawDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut short of the last byte leaves sensor data outside: nothing is measured. (The shared
// plug-in tests cut the volume inside the sample the same way.)
TEST(RawTiffPluginTest, ACutRawIsNotMeasured) {
    const Bytes& file = test::camera::sample("nikon_d700.nef");
    for (std::size_t cut : {file.size() - 1, file.size() - 513, file.size() / 2}) {
        const Bytes shorter(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(test::camera::measure(&MeasureRawTiff, shorter).length) << cut;
    }
}

// --- Crafted structures: loops, huge counts, offsets past the end ------------------------------------

// A CFA directory with one strip of 100 bytes at 900, then whatever the case adds.
TiffBytes cfaTiff(std::vector<TiffEntry> extra, std::uint32_t next = 0) {
    TiffBytes t(1024, false, 42, 8);
    std::vector<TiffEntry> entries = {{kBits, kShort, 1, 12},          {kCompression, kShort, 1, 1},
                                      {kPhotometric, kShort, 1, kCfa}, {kMake, kAscii, 6, 700},
                                      {kStripOffsets, kLong, 1, 900},  {kStripByteCounts, kLong, 1, 100}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    t.directory(8, entries, next);
    t.text(700, "SONY");
    return t;
}

struct CraftedCase {
    const char* name;
    Bytes bytes;
    std::optional<std::uint64_t> length;
};

void PrintTo(const CraftedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<CraftedCase> craftedCases() {
    std::vector<CraftedCase> cases;
    cases.push_back({"Plain", cfaTiff({}).bytes, 1000});
    cases.push_back({"ChainLoopsToItself", cfaTiff({}, 8).bytes, 1000});
    {
        // SubIFD at 300 whose chain leads back to the first directory.
        TiffBytes t = cfaTiff({{kSubIfds, kLong, 1, 300}});
        t.directory(300, {{kCompression, kShort, 1, 1}}, 8);
        cases.push_back({"SubIfdLoopsBack", t.bytes, 1000});
    }
    {
        // EXIF directory that names itself as its own EXIF directory.
        TiffBytes t = cfaTiff({{kExif, kLong, 1, 300}});
        t.directory(300, {{kExif, kLong, 1, 300}}, 0);
        cases.push_back({"ExifNamesItself", t.bytes, 1000});
    }
    {
        // A chain of 300 SubIFDs, each naming the next: more directories than a raw has.
        TiffBytes t(8 + 300 * 20 + 1024, false, 42, 8);
        t.directory(8,
                    {{kPhotometric, kShort, 1, kCfa},
                     {kStripOffsets, kLong, 1, 8},
                     {kStripByteCounts, kLong, 1, 4},
                     {kSubIfds, kLong, 1, 100}},
                    0);
        for (std::uint32_t i = 0; i < 300; ++i)
            t.directory(100 + 20 * i, {{kSubIfds, kIfd, 1, 100 + 20 * (i + 1)}}, 0);
        cases.push_back({"ThreeHundredSubIfds", t.bytes, std::nullopt});
    }
    cases.push_back({"JpegBlockPastTheEnd",
                     cfaTiff({{kJpegOffset, kLong, 1, 1000}, {kJpegLength, kLong, 1, 100}}).bytes,
                     std::nullopt});
    {
        TiffBytes t = cfaTiff({});
        t.put32(8 + 2 + 12 * 4 + 8, 5000);  // the strip's offset
        cases.push_back({"StripOffsetPastTheEnd", t.bytes, std::nullopt});
    }
    {
        // Two strip offsets, one byte count.
        TiffBytes t = cfaTiff({});
        t.put32(8 + 2 + 12 * 4 + 4, 2);
        t.put32(8 + 2 + 12 * 4 + 8, 600);
        cases.push_back({"StripCountsDoNotMatch", t.bytes, std::nullopt});
    }
    {
        // 2^30 strips claimed: refused before anything that large is read or allocated.
        TiffBytes t = cfaTiff({});
        t.put32(8 + 2 + 12 * 4 + 4, 1u << 30);
        t.put32(8 + 2 + 12 * 5 + 4, 1u << 30);
        cases.push_back({"BillionStrips", t.bytes, std::nullopt});
    }
    cases.push_back({"ExifPastTheEnd", cfaTiff({{kExif, kLong, 1, 0xFFFFFFF0}}).bytes, std::nullopt});
    {
        // A maker note whose sub-directory loops to itself and whose preview lies past the end: the
        // maker note is left out, the raw is found.
        TiffBytes t = cfaTiff({{kExif, kLong, 1, 300}});
        t.directory(300, {{kMakerNote, 7, 200, 400}}, 0);
        t.text(400, std::string("OLYMPUS\0II\x03\0", 12));
        t.directory(412, {{0x2020, kIfd, 1, 12}, {0x0101, kLong, 1, 0x10000}, {0x0102, kLong, 1, 500}}, 0);
        cases.push_back({"MakerNoteLoopAndPreviewPastTheEnd", t.bytes, 1000});
    }
    {
        // A declared thumbnail that is not a JPEG.
        TiffBytes t = cfaTiff({{kJpegOffset, kLong, 1, 600}, {kJpegLength, kLong, 1, 50}});
        cases.push_back({"ThumbnailNotAJpeg", t.bytes, std::nullopt});
    }
    {
        TiffBytes t(1024, false, 0x2B, 8);  // BigTIFF's number
        cases.push_back({"BigTiffNumber", t.bytes, std::nullopt});
    }
    return cases;
}

class RawCraftedTest : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(RawCraftedTest, EndsWithoutHangingAndFindsOnlyWholeStructures) {
    const CraftedCase& c = GetParam();
    MemoryStream stream(c.bytes);
    MeasuredFile found;
    const bool measured = MeasureRawTiff(stream, c.bytes.size(), found);
    EXPECT_EQ(measured ? std::optional<std::uint64_t>(found.Length) : std::nullopt, c.length);
    // Every walk reads a bounded amount, loops and all.
    EXPECT_LT(stream.reads(), 64u * c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Structures, RawCraftedTest, ::testing::ValuesIn(craftedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex
