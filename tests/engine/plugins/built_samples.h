// Files built field by field with the plug-ins' own builders: the plug-ins' tests take them apart,
// and the registry's shared tests run on them as well.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex::test {

// "RIFF", the length of what follows, the form type, then a little of the first chunk.
inline Bytes riffHeader(const char* form, std::uint32_t lengthField) {
    Bytes bytes(512, 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char>(lengthField >> (8 * i));
    std::memcpy(bytes.data() + 8, form, 4);
    std::memcpy(bytes.data() + 12, "fmt ", 4);
    return bytes;
}

struct CompoundEntry {
    std::string name;     // stored as UTF-16LE with its NUL
    std::uint32_t start;  // first sector of the stream
};

// A compound file built field by field. Sector 0 holds the allocation table, sector 1 the first
// directory sector, sector 2 the second, sector 3 the summary-information stream; the file has
// lastUsed + 2 sectors in all, counting the header.
struct CompoundFile {
    std::uint16_t major = 3;
    std::uint32_t lastUsed = 6;      // last allocation-table entry that is not free
    std::uint32_t tableSectors = 1;  // header field: number of allocation-table sectors
    std::uint32_t firstDirectory = 1;
    std::vector<CompoundEntry> first = {{"Root Entry", 0xFFFFFFFE}};
    std::vector<CompoundEntry> second;
    std::string application;       // empty: no summary information
    std::uint32_t valueType = 30;  // 8-bit string
    std::uint32_t propertyCount = 2;

    std::uint32_t sectorSize() const { return major == 4 ? 4096 : 512; }

    std::vector<unsigned char> bytes() const {
        const std::uint32_t ss = sectorSize();
        std::vector<unsigned char> out(std::size_t(lastUsed + 2) * ss, 0);
        auto put16 = [&](std::size_t at, std::uint16_t v) {
            out[at] = v & 0xFF;
            out[at + 1] = v >> 8;
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = (v >> (8 * i)) & 0xFF;
        };
        auto sector = [&](std::uint32_t n) { return std::size_t(n + 1) * ss; };

        const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(out.data(), signature, 8);  // 0: signature
        put16(24, 0x3E);                        // 24: minor version
        put16(26, major);                       // 26: major version
        put16(28, 0xFFFE);                      // 28: byte order
        put16(30, major == 4 ? 12 : 9);         // 30: sector shift
        put16(32, 6);                           // 32: mini sector shift
        put32(44, tableSectors);                // 44: allocation-table sectors
        put32(48, firstDirectory);              // 48: first directory sector
        put32(56, 4096);                        // 56: mini stream cutoff
        put32(60, 0xFFFFFFFE);                  // 60: first mini allocation-table sector: none
        put32(68, 0xFFFFFFFE);                  // 68: first double-indirect sector: none
        put32(76, 0);                           // 76: first allocation-table sector
        for (std::size_t at = 80; at < 512; at += 4)
            put32(at, 0xFFFFFFFF);

        // The allocation table: entries up to lastUsed in use, the rest of the sector free.
        for (std::uint32_t i = 0; i < ss / 4; ++i) {
            std::uint32_t value = i == 0 ? 0xFFFFFFFD : (i <= lastUsed ? 0xFFFFFFFE : 0xFFFFFFFF);
            put32(sector(0) + 4 * i, value);
        }
        auto directory = [&](std::uint32_t n, const std::vector<CompoundEntry>& entries) {
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const std::size_t at = sector(n) + 128 * k;
                for (std::size_t c = 0; c < entries[k].name.size(); ++c)
                    out[at + 2 * c] = entries[k].name[c];
                const auto nameBytes = static_cast<std::uint16_t>(2 * (entries[k].name.size() + 1));
                put16(at + 64, nameBytes);                // 64: name length in bytes, NUL included
                out[at + 66] = k == 0 && n == 1 ? 5 : 2;  // 66: root storage or stream
                put32(at + 116, entries[k].start);        // 116: first sector
                put32(at + 120, 4096);                    // 120: stream size
            }
        };
        directory(1, first);
        directory(2, second);

        if (!application.empty()) {
            // clang-format off
            const std::size_t stream = sector(3);
            put16(stream, 0xFFFE);            // 0: byte order
            put32(stream + 24, 1);            // 24: one property set
            put32(stream + 44, 48);           // 28: its format identifier; 44: its offset
            const std::size_t set = stream + 48;
            put32(set, 200);                  // 0: set size
            put32(set + 4, propertyCount);    // 4: property count
            put32(set + 8, 1);                // pair 1: code page ...
            put32(set + 12, 24);              // ... at 24
            put32(set + 16, 18);              // pair 2: application name ...
            put32(set + 20, 32);              // ... at 32
            put32(set + 24, 2);               // code page: a 16-bit integer ...
            put16(set + 28, 1252);            // ... 1252
            put32(set + 32, valueType);       // application name: value type,
            put32(set + 36, static_cast<std::uint32_t>(application.size() + 1));  // length, text
            // clang-format on
            std::memcpy(out.data() + set + 40, application.data(), application.size());
        }
        return out;
    }
};

inline CompoundFile withEntries(std::vector<CompoundEntry> first, std::vector<CompoundEntry> second = {}) {
    CompoundFile file;
    file.first.insert(file.first.end(), first.begin(), first.end());
    file.second = std::move(second);
    return file;
}

// A Photoshop document built section by section: by default 8-bit RGB of 100 x 50, raw, its image
// data the last section.
struct PsdDocument {
    std::uint16_t version = 1;
    std::uint16_t channels = 3;
    std::uint32_t height = 50;
    std::uint32_t width = 100;
    std::uint16_t depth = 8;
    Bytes colourMode = {};
    std::uint32_t resourceLength = 12;
    const char* resourceSignature = "8BIM";
    std::uint32_t layerLength = 4;
    std::uint16_t compression = 0;
    Bytes imageData = Bytes(15000, 0x5A);  // 100 x 50, 3 channels of 8 bits

    // Everything up to the image data, which follows last.
    Bytes head() const {
        Bytes b(26, 0);
        std::copy_n("8BPS", 4, b.begin());
        putBe16(b, 4, version);
        putBe16(b, 12, channels);
        putBe32(b, 14, height);
        putBe32(b, 18, width);
        putBe16(b, 22, depth);
        putBe16(b, 24, 3);  // RGB
        Bytes field(4);
        putBe32(field, 0, static_cast<std::uint32_t>(colourMode.size()));
        append(b, field);
        append(b, colourMode);
        putBe32(field, 0, resourceLength);
        append(b, field);
        if (resourceLength != 0) {
            append(b, std::string_view(resourceSignature, 4));
            b.resize(b.size() + resourceLength - std::min<std::uint32_t>(resourceLength, 4), 0);
        }
        putBe32(field, 0, layerLength);
        append(b, field);
        b.resize(b.size() + layerLength, 0);
        Bytes method(2);
        putBe16(method, 0, compression);
        append(b, method);
        return b;
    }
    Bytes bytes() const {
        Bytes b = head();
        append(b, imageData);
        return b;
    }
};

}  // namespace norvex::test
