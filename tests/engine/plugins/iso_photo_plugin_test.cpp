#include "engine/plugins/iso_photo_plugin.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/plugins/mp4_plugin.h"
#include "tests/engine/plugins/camera_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::camera::Bytes;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes box(const std::string& type, const Bytes& body) {
    Bytes out(8);
    test::camera::putBe(out, 0, body.size() + 8, 4);
    std::copy(type.begin(), type.end(), out.begin() + 4);
    return test::camera::concat(out, body);
}

// A box whose size field says `size` (0 and 1 included) over the same body.
Bytes boxSized(const std::string& type, std::uint32_t size, const Bytes& body) {
    Bytes out = box(type, body);
    test::camera::putBe(out, 0, size, 4);
    return out;
}

Bytes fullBox(const std::string& type, std::uint8_t version, const Bytes& body) {
    Bytes head = {version, 0, 0, 0};
    return box(type, test::camera::concat(head, body));
}

Bytes u16(std::uint16_t v) {
    return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
Bytes u32(std::uint32_t v) {
    Bytes b(4);
    test::camera::putBe(b, 0, v, 4);
    return b;
}

struct HeifParts {
    std::string majorBrand = "heic";
    std::string compatible = "mif1heic";
    std::string handler = "pict";
    std::uint16_t constructionMethod = 0;
    std::int64_t extentShift = 0;  // moves the one extent from the media data's start
    std::uint32_t extentLength = 100;
    bool withMeta = true;
};

constexpr std::uint32_t kMediaLength = 100;

// A HEIF photo as a writer lays it out: file type, meta box (handler, item locations), media data.
Bytes heif(const HeifParts& p) {
    const Bytes ftyp = box("ftyp", text(p.majorBrand + std::string("\0\0\0\0", 4) + p.compatible));
    Bytes handler = u32(0);
    handler = test::camera::concat(handler, text(p.handler));
    handler.resize(handler.size() + 13, 0);  // reserved fields and an empty name
    const Bytes hdlr = fullBox("hdlr", 0, handler);
    auto iloc = [&](std::uint32_t extentOffset) {
        Bytes body = {0x44, 0x00};  // 4-byte offsets and lengths; no base offset, no index
        for (const Bytes& field : {u16(1), u16(1), u16(p.constructionMethod), u16(0), u16(1),
                                   u32(extentOffset), u32(p.extentLength)}) {
            body = test::camera::concat(body, field);
        }
        return fullBox("iloc", 1, body);
    };
    const std::size_t metaLength = fullBox("meta", 0, test::camera::concat(hdlr, iloc(0))).size();
    const std::uint32_t mediaStart =
        static_cast<std::uint32_t>(ftyp.size() + (p.withMeta ? metaLength : 0) + 8);
    const Bytes meta = fullBox(
        "meta", 0, test::camera::concat(hdlr, iloc(static_cast<std::uint32_t>(mediaStart + p.extentShift))));
    Bytes out = ftyp;
    if (p.withMeta) {
        out = test::camera::concat(out, meta);
    }
    return test::camera::concat(out, box("mdat", Bytes(kMediaLength, 0x5A)));
}

Bytes withMajorBrand(Bytes file, const std::string& brand) {
    std::copy(brand.begin(), brand.end(), file.begin() + 8);
    return file;
}

// --- Brands: the major brand names the photo; a plain HEIF brand looks at the compatible ones -------

struct BrandCase {
    const char* name;
    Bytes bytes;
    const char* extension;  // null: not a photo
};

void PrintTo(const BrandCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<BrandCase> brandCases() {
    const Bytes& heic = test::camera::sample("photo.heic");
    const Bytes& avif = test::camera::sample("photo.avif");
    HeifParts plainHeif;
    plainHeif.majorBrand = "mif1";
    plainHeif.compatible = "mif1miaf";
    HeifParts sequence = plainHeif;
    sequence.majorBrand = "msf1";
    HeifParts avifCompatible = plainHeif;
    avifCompatible.compatible = "miafavif";
    return {
        {"Heic", heic, "heic"},
        {"Heix", withMajorBrand(heic, "heix"), "heic"},
        {"Avif", avif, "avif"},
        {"Mif1WithHeic", withMajorBrand(heic, "mif1"), "heic"},  // the sample lists mif1, heic, miaf
        {"Mif1WithAvif", withMajorBrand(avif, "mif1"), "avif"},
        {"Mif1Alone", heif(plainHeif), "heif"},
        {"Msf1Alone", heif(sequence), "heif"},
        {"Mif1ListingAvif", heif(avifCompatible), "avif"},
        // Video brands are the MP4 plug-in's, and CR3 needs a movie box.
        {"Isom", withMajorBrand(heic, "isom"), nullptr},
        {"Mp42", withMajorBrand(heic, "mp42"), nullptr},
        {"CrxWithoutMovie", withMajorBrand(heic, "crx "), nullptr},
    };
}

class IsoPhotoBrandTest : public ::testing::TestWithParam<BrandCase> {};

TEST_P(IsoPhotoBrandTest, NamedByItsBrands) {
    const BrandCase& c = GetParam();
    const test::camera::Measured m = test::camera::measure(&MeasureIsoPhoto, c.bytes);
    if (c.extension == nullptr) {
        EXPECT_FALSE(m.length) << "measured as " << m.extension;
        return;
    }
    ASSERT_TRUE(m.length);
    EXPECT_EQ(*m.length, c.bytes.size());
    EXPECT_EQ(m.extension, c.extension);
}

INSTANTIATE_TEST_SUITE_P(Brands, IsoPhotoBrandTest, ::testing::ValuesIn(brandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Box sizes and bounds -----------------------------------------------------------------------------

struct BoxCase {
    const char* name;
    Bytes bytes;
    std::optional<std::uint64_t> length;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

// The media data box of a built photo replaced: same body, other header.
Bytes withMedia(const Bytes& media) {
    Bytes file = heif({});
    file.resize(file.size() - kMediaLength - 8);
    return test::camera::concat(file, media);
}

Bytes largeMedia(std::uint64_t largeSize) {
    Bytes media = boxSized("mdat", 1, Bytes(8, 0));
    test::camera::putBe(media, 8, largeSize, 8);
    media.resize(media.size() + kMediaLength - 8, 0x5A);  // the body after the 64-bit size
    return media;
}

std::vector<BoxCase> boxCases() {
    const Bytes file = heif({});
    const std::uint64_t whole = file.size();
    std::vector<BoxCase> cases = {
        {"Intact", file, whole},
        {"FreeBoxAfter", test::camera::concat(file, box("free", Bytes(20, 0))), whole + 28},
        {"UnknownBoxAfterEndsTheChain", test::camera::concat(file, box("zzzz", Bytes(20, 0))), whole},
        {"AnotherFileAfterEndsTheChain", test::camera::concat(file, heif({})), whole},
        // "To the end of the file" cannot be carved.
        {"MediaSizeZero", withMedia(boxSized("mdat", 0, Bytes(kMediaLength, 0x5A))), std::nullopt},
        {"MediaLargeSize", withMedia(largeMedia(kMediaLength + 8)), whole},
        {"MediaLargeSizeTwoTo64", withMedia(largeMedia(~std::uint64_t{0})), std::nullopt},
        {"MediaLargeSizeBelowItsHeader", withMedia(largeMedia(15)), std::nullopt},
        {"MediaSizeBelowItsHeader", withMedia(boxSized("mdat", 7, Bytes(kMediaLength, 0x5A))), std::nullopt},
        {"MediaPastTheEnd", withMedia(boxSized("mdat", kMediaLength + 9, Bytes(kMediaLength, 0x5A))),
         std::nullopt},
    };
    HeifParts p;
    p.extentShift = 1;  // the extent's last byte one past the file
    cases.push_back({"ExtentPastTheEnd", heif(p), std::nullopt});
    p = {};
    p.extentShift = -8;  // inside the file, over the media box's header: still inside
    cases.push_back({"ExtentInsideTheFile", heif(p), whole});
    p = {};
    p.constructionMethod = 1;  // in the meta box's own data: not a file offset
    p.extentShift = 1 << 20;
    cases.push_back({"ExtentInTheMetaBox", heif(p), whole});
    p = {};
    p.handler = "vide";
    cases.push_back({"NoPictureHandler", heif(p), std::nullopt});
    p = {};
    p.withMeta = false;
    cases.push_back({"NoMetaBox", heif(p), std::nullopt});
    {
        // A thousand and more empty boxes: not a photo's chain.
        Bytes many = heif({});
        for (int i = 0; i < 1100; ++i)
            many = test::camera::concat(many, box("free", {}));
        cases.push_back({"ThousandsOfBoxes", many, std::nullopt});
    }
    {
        Bytes shortType = file;
        test::camera::putBe(shortType, 0, 12, 4);  // a file-type box without its minor version
        cases.push_back({"FileTypeTooShort", shortType, std::nullopt});
    }
    {
        // Item locations of version 2 claiming four billion items: bounded by the box before the loop.
        Bytes huge = file;
        const std::size_t iloc = test::camera::find(huge, "iloc");
        huge[iloc + 4] = 2;
        test::camera::putBe(huge, iloc + 10, 0xFFFFFFFF, 4);
        cases.push_back({"FourBillionItems", huge, std::nullopt});
    }
    return cases;
}

class IsoPhotoBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(IsoPhotoBoxTest, LengthIsTheEndOfTheLastWholeBox) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(test::camera::measure(&MeasureIsoPhoto, c.bytes).length, c.length);
}

INSTANTIATE_TEST_SUITE_P(Boxes, IsoPhotoBoxTest, ::testing::ValuesIn(boxCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The MP4 plug-in leaves the photos alone ----------------------------------------------------------

TEST(IsoPhotoPluginTest, TheMp4PluginNoLongerClaimsThePhotos) {
    for (const char* name : {"photo.heic", "photo_pair.heic", "photo.avif", "canon_r5.cr3"}) {
        const Bytes& file = test::camera::sample(name);
        auto device = test::RawDevice::amongNoise(file);
        Mp4Plugin mp4(nullptr, 0);
        EXPECT_EQ(device.examine(mp4, device.fileCluster()).size, 0u) << name;
        IsoPhotoPlugin photo(nullptr, 0);
        EXPECT_EQ(device.examine(photo, device.fileCluster()).size, file.size()) << name;
        // With a video brand the same boxes are the MP4 plug-in's again.
        auto video = test::RawDevice::amongNoise(withMajorBrand(file, "isom"));
        EXPECT_NE(video.examine(mp4, video.fileCluster()).size, 0u) << name;
        EXPECT_EQ(video.examine(photo, video.fileCluster()).size, 0u) << name;
    }
}

}  // namespace
}  // namespace norvex
