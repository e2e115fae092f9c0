#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvex::test {

// A fresh directory under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return Path; }
    std::filesystem::path file(const std::string& name) const { return Path / name; }
    // Writes `bytes` to a file inside the directory and returns its path.
    std::filesystem::path write(const std::string& name, const std::vector<unsigned char>& bytes) const;

private:
    std::filesystem::path Path;
};

std::vector<unsigned char> readAll(const std::filesystem::path& path);

}  // namespace norvex::test
