#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/exfat/exfat_undelete.h"
#include "engine/platform/text_codec.h"
#include "tests/engine/exfat/exfat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex::test {

// Writes crafted exFAT images into a temporary folder and opens sessions on them.
class ExfatSessions {
public:
    std::string write(const std::vector<std::uint8_t>& bytes) {
        return Dir
            .write("volume" + std::to_string(Count++) + ".img",
                   std::vector<unsigned char>(bytes.begin(), bytes.end()))
            .string();
    }

    // A session on the image; null when the volume was not taken for exFAT.
    std::unique_ptr<ExfatUndelete> open(const std::vector<std::uint8_t>& bytes, std::int32_t options = 7) {
        auto session = std::make_unique<ExfatUndelete>(options);
        if (!session->Open(platform::utf8ToWide(write(bytes)))) {
            return nullptr;
        }
        return session;
    }

    std::string file(const std::string& name) const { return Dir.file(name).string(); }

    // "\folder\name" of each found file, with " (deleted)" after a file the walk took for deleted.
    static std::vector<std::string> listed(const ExfatUndelete& session) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < session.foundFiles().size(); ++i) {
            const FoundFile& f = session.foundFiles()[i];
            out.push_back(platform::wideToUtf8(f.PathW + u"\\" + f.LongName) +
                          (session.fileData()[i].Deleted ? " (deleted)" : ""));
        }
        return out;
    }

private:
    TempDir Dir;
    int Count = 0;
};

}  // namespace norvex::test
