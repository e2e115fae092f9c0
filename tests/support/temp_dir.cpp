/*
 * Creates a uniquely named directory under the system temporary folder with mkdtemp, hands out
 * paths inside it, writes byte files there, and removes the whole tree when the object is
 * destroyed. readAll reads a file back as bytes.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace norvex::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvex-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    Path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a removal failure is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    auto target = file(name);
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An existing file is truncated and overwritten; an open or write failure throws.
    if (!out) {
        throw std::runtime_error("cannot write " + target.string());
    }
    return target;
}

std::vector<unsigned char> readAll(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace norvex::test
