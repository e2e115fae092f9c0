#pragma once

#include <memory>

#include "engine/plugins/zip_plugin.h"

namespace norvex {

// ZIP archives, with Office Open XML documents told apart by their main part: an archive holding
// "word/document.xml", "xl/workbook.xml" or "ppt/presentation.xml" is reported as "docx", "xlsx" or
// "pptx", any other as "zip". Recorded with type code 6; the host hears of them with type 4.
class OpenXmlPlugin final : public ZipPlugin {
public:
    OpenXmlPlugin(ScanCallback callback, std::uintptr_t userData);
    // The walk's notifications carry this object's address.
    OpenXmlPlugin(const OpenXmlPlugin&) = delete;
    OpenXmlPlugin& operator=(const OpenXmlPlugin&) = delete;

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeOpenXml; }
    void OnLocalEntry(VolumeReader* reader, std::span<const std::uint8_t, kLocalHeaderSize> header) override;

private:
    // The walk notifies through here: the host's own callback, with the extension replaced by the
    // override when a main part was seen.
    static std::uint8_t Adapter(const void* image, const char* extension, std::uint32_t type,
                                std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                std::uint32_t cluster, std::uint32_t limit, std::uintptr_t self);

    HostNotifier Host;
    const char* ExtensionOverride = nullptr;
};

std::unique_ptr<Plugin> CreateOpenXmlPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex
