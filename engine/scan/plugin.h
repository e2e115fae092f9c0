#pragma once

#include <cstdint>

#include "engine/include/norvex.h"

namespace norvex {

class VolumeReader;

using ScanCallback = NorvexScanCallback;

// File-type codes the scan reports and found files keep.
enum TypeCode : std::int32_t {
    kTypeDecodedPicture = 1,  // JPEG, TIFF, GIF validated by decoding
    kTypePartition = 2,
    kTypeRiff = 3,
    kTypeZipNotified = 4,  // ZIP family, in host notifications only
    kTypeRar = 5,
    kTypeOpenXml = 6,
    kTypeCompoundFile = 7,
    kTypeMp3 = 8,
    kTypeMp4 = 9,
    kTypeMatroska = 10,
    kTypeSevenZip = 11,
    kTypePdf = 12,
    kTypeHtml = 13,
    kTypeRtf = 14,
    kTypeXml = 15,
    kTypeMpeg = 16,
    kTypeBitmap = 17,  // also reported for Photoshop documents
    kTypePng = 18,
    kTypePhotoshopSignature = 19,  // signature table only
    kTypeCameraRaw = 20,           // camera raws: TIFF-based ones, RAF, CRW, MRW, X3F
    kTypeIsoPhoto = 21,            // HEIC, HEIF and AVIF photos and CR3 raws: ISO base media files
};

// A format plug-in of the signature scan. Each recognises files of its format at the start of the
// offered cluster and measures their length.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual bool IsAvailable() const { return true; }
    // Sets *size to 0 at once; when a file of the format starts here, sets *size, *extension (and
    // *startCluster when the file began earlier), notifies the host, and answers what the host
    // answered. Answers true in every other case. Leaves the reader where it found it.
    virtual bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                         std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                         std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                         std::uint32_t* startCluster) = 0;
    virtual std::int32_t GetTypeCode() const = 0;
};

// What every concrete plug-in keeps: the host callback (may be null) and the value passed back with
// every notification.
class HostNotifier {
public:
    HostNotifier(ScanCallback callback, std::uintptr_t userData) : Callback(callback), UserData(userData) {}

    bool hasCallback() const { return Callback != nullptr; }
    // A found-file notification; answers the host's answer, or true without a callback.
    bool notify(const void* image, const char* extension, std::uint32_t type, std::uint64_t size,
                std::uint32_t foundCount, std::uint32_t startCluster, std::uint32_t limit) const {
        if (Callback == nullptr) {
            return true;
        }
        return Callback(image, extension, type, static_cast<std::uint32_t>(size),
                        static_cast<std::uint32_t>(size >> 32), foundCount, startCluster, limit,
                        UserData) != 0;
    }

private:
    ScanCallback Callback;
    std::uintptr_t UserData;
};

}  // namespace norvex
