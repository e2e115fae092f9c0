// What the tests of the camera-format plug-ins share besides plugin_test_support.h: the samples of
// tests/fixtures/raw (made by tests/fixtures/make_raw_samples.sh and committed compressed), a stream
// over bytes in memory to measure them with, and the edit cases of the measuring functions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/plugins/measured_file.h"
#include "engine/plugins/picture_decoder.h"
#include "tests/engine/plugins/plugin_test_support.h"
#include "tests/support/run_command.h"

namespace norvex::test::camera {

using test::Bytes;
using test::concat;
using test::getBe;
using test::getLe;
using test::putBe;
using test::putLe;

inline std::filesystem::path fixturesDir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "raw";
}

// One row of raw/samples.tsv.
struct SampleRow {
    std::string name;
    std::string extension;  // what a full analysis must call it
    std::string fileType;   // what exiftool called it
    std::uint64_t size = 0;
};

inline std::vector<SampleRow> manifest() {
    std::ifstream in(fixturesDir() / "samples.tsv");
    std::vector<SampleRow> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SampleRow row;
        std::string size;
        std::getline(fields, row.name, '\t');
        std::getline(fields, row.extension, '\t');
        std::getline(fields, row.fileType, '\t');
        std::getline(fields, size, '\t');
        row.size = std::stoull(size);
        rows.push_back(row);
    }
    return rows;
}

// The sample unpacked; each is unpacked once per test program.
inline const Bytes& sample(const std::string& name) {
    static std::map<std::string, Bytes> unpacked;
    auto it = unpacked.find(name);
    if (it == unpacked.end()) {
        const auto path = fixturesDir() / "samples" / (name + ".xz");
        CommandResult r = runCommand("xz -dc " + shellQuote(path.string()));
        if (r.exitCode != 0 || r.out.empty()) {
            throw std::runtime_error("cannot unpack " + path.string() + ": " + r.err);
        }
        it = unpacked.emplace(name, Bytes(r.out.begin(), r.out.end())).first;
    }
    return it->second;
}

// A read-only stream over bytes, as the plug-ins read a volume from the examined cluster on.
class MemoryStream final : public PictureStream {
public:
    explicit MemoryStream(const Bytes& bytes) : Data(bytes) {}

    std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) override {
        const std::uint64_t n =
            Position < Data.size() ? std::min<std::uint64_t>(count, Data.size() - Position) : 0;
        if (n != 0) {
            std::memcpy(buffer, Data.data() + Position, n);
        }
        Position += n;
        Reads += n;
        *done = static_cast<std::uint32_t>(n);
        return kStreamOk;
    }
    std::int32_t Write(const void*, std::uint32_t, std::uint32_t*) override {
        return kStreamInvalidParameter;
    }
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override {
        const std::int64_t base = origin == 0 ? 0 : static_cast<std::int64_t>(Position);
        if (origin > 1 || distance < -base) {
            return kStreamInvalidParameter;
        }
        Position = static_cast<std::uint64_t>(base + distance);
        if (newPosition != nullptr) {
            *newPosition = Position;
        }
        return kStreamOk;
    }
    std::int32_t Stat(StreamStat* stat) override {
        if (stat != nullptr) {
            stat->Size = Data.size();
        }
        return kStreamOk;
    }
    // Bytes delivered so far: a bound on the work a measurement did.
    std::uint64_t reads() const { return Reads; }

private:
    const Bytes& Data;
    std::uint64_t Position = 0;
    std::uint64_t Reads = 0;
};

// The length a measuring function finds at the start of `bytes`, or nothing.
struct Measured {
    std::optional<std::uint64_t> length;
    std::string extension;
};

inline Measured measure(MeasureFunction function, const Bytes& bytes) {
    MemoryStream stream(bytes);
    MeasuredFile found;
    if (!function(stream, bytes.size(), found)) {
        return {};
    }
    return {found.Length, found.Extension != nullptr ? found.Extension : "(null)"};
}

// Where `text` first occurs in `bytes` (at or after `from`); a test failure when it does not.
inline std::size_t find(const Bytes& bytes, const std::string& text, std::size_t from = 0) {
    const Bytes wanted(text.begin(), text.end());
    auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), wanted.begin(),
                          wanted.end());
    if (it == bytes.end()) {
        ADD_FAILURE() << "no '" << text << "' in the sample";
        return 0;
    }
    return static_cast<std::size_t>(it - bytes.begin());
}

// A sample changed in one place, and what its measurement must then be.
struct EditCase {
    const char* name;
    const char* sample;
    // Changes the file and answers the length it must now be measured at; nothing: not recognised.
    std::optional<std::uint64_t> (*edit)(Bytes& file);
};

inline void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

inline void expectEditMeasured(MeasureFunction function, const EditCase& c) {
    Bytes file = sample(c.sample);
    const std::optional<std::uint64_t> expected = c.edit(file);
    MemoryStream stream(file);
    MeasuredFile found;
    const bool measured = function(stream, file.size(), found);
    EXPECT_EQ(measured ? std::optional<std::uint64_t>(found.Length) : std::nullopt, expected);
    // Whatever the damage, the measurement reads a bounded amount.
    EXPECT_LT(stream.reads(), 16 * file.size() + (1u << 20));
}

// Zeros from the middle of the JPEG at `start` through its end-of-image marker: erased clusters.
inline void eraseSecondHalfOfJpeg(Bytes& file, std::size_t start) {
    std::size_t end = start + 2;
    while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] == 0xD9)) {
        ++end;
    }
    std::fill(file.begin() + static_cast<std::ptrdiff_t>((start + end) / 2),
              file.begin() + static_cast<std::ptrdiff_t>(std::min(end + 2, file.size())), 0);
}

inline std::size_t firstJpeg(const Bytes& file) {
    return find(file, std::string("\xFF\xD8\xFF", 3));
}

}  // namespace norvex::test::camera
