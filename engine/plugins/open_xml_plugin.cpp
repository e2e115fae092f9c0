/*
 * Recognizes ZIP archives through ZipPlugin and names Office Open XML ones by their main part. The
 * constructor hands ZipPlugin the static Adapter as its callback, with this object's address as
 * user data, so each notification of the walk returns here and reaches the host through Host.
 * Examine clears ExtensionOverride and runs the ZIP walk, during which OnLocalEntry may set the
 * override from an entry's name. It then replaces the reported extension when an archive was
 * measured.
 */
#include "engine/plugins/open_xml_plugin.h"

#include <array>
#include <string_view>

#include "engine/io/volume_reader.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

struct MainPart {
    std::string_view Name;  // compared byte for byte, case included
    const char* Extension;
};

constexpr std::array<MainPart, 3> kMainParts = {{
    {"word/document.xml", "docx"},
    {"xl/workbook.xml", "xlsx"},
    {"ppt/presentation.xml", "pptx"},
}};

// The longest name in kMainParts, "ppt/presentation.xml", is 20 bytes; this also sizes the name
// buffer in OnLocalEntry.
constexpr std::size_t kLongestMainPart = 20;

}  // namespace

OpenXmlPlugin::OpenXmlPlugin(ScanCallback callback, std::uintptr_t userData)
    : ZipPlugin(&OpenXmlPlugin::Adapter, reinterpret_cast<std::uintptr_t>(this)), Host(callback, userData) {}

bool OpenXmlPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                            std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                            std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                            std::uint32_t* startCluster) {
    // Cleared first so a main part seen in an earlier archive cannot rename this one.
    ExtensionOverride = nullptr;
    const bool answer = ZipPlugin::Examine(data, available, reader, cluster, limit, clusterSize, foundCount,
                                           size, extension, startCluster);
    if (answer && *size != 0 && ExtensionOverride != nullptr) {
        *extension = ExtensionOverride;
    }
    return answer;
}

void OpenXmlPlugin::OnLocalEntry(VolumeReader* reader,
                                 std::span<const std::uint8_t, kLocalHeaderSize> header) {
    // Offset 26 of a ZIP local header holds the file name's length; a longer name cannot equal any
    // main part.
    const std::uint16_t nameLength = readLe16(header, 26);
    if (nameLength > kLongestMainPart) {
        return;
    }
    // The name is read from the reader's current position, which is restored afterwards so the ZIP
    // walk goes on from where it stood.
    const std::uint64_t nameStart = reader->Seek(0, 1);
    for (const MainPart& part : kMainParts) {
        if (part.Name.size() != nameLength) {
            continue;
        }
        std::array<char, kLongestMainPart> name{};
        std::uint32_t done = 0;
        reader->Seek(static_cast<std::int64_t>(nameStart), 0);
        if (reader->Read(name.data(), nameLength, done, false) && done == nameLength &&
            part.Name == std::string_view(name.data(), nameLength)) {
            ExtensionOverride = part.Extension;
            break;
        }
    }
    reader->Seek(static_cast<std::int64_t>(nameStart), 0);
}

std::uint8_t OpenXmlPlugin::Adapter(const void* image, const char* extension, std::uint32_t type,
                                    std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                    std::uint32_t cluster, std::uint32_t limit, std::uintptr_t self) {
    const auto* plugin = reinterpret_cast<const OpenXmlPlugin*>(self);
    const char* shown = plugin->ExtensionOverride != nullptr ? plugin->ExtensionOverride : extension;
    // Joins the two halves of the size: sizeHigh 1 and sizeLow 16 give 4294967312.
    return plugin->Host.notify(image, shown, type, (std::uint64_t{sizeHigh} << 32) | sizeLow, foundCount,
                               cluster, limit)
               ? 1
               : 0;
}

std::unique_ptr<Plugin> CreateOpenXmlPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<OpenXmlPlugin>(callback, userData);
}

}  // namespace norvex
