#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// What a plug-in worked out about one cluster ahead of the scan, kept until the scan reaches it.
class Verdict {
public:
    virtual ~Verdict() = default;
    // The memory it holds, about.
    virtual std::size_t bytes() const { return 0; }
};

// A format plug-in of the signature scan. Each recognises files of its format at the start of the
// offered cluster and measures their length.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual bool IsAvailable() const { return true; }
    // False only when no cluster that begins with these two bytes could make Examine report a file,
    // notify the host or change the plug-in's state: the scan then leaves the plug-in out for such a
    // cluster. A plug-in that carries state from cluster to cluster, or looks elsewhere than at the
    // first bytes, keeps the default.
    virtual bool MayStartWith(std::uint8_t /*first*/, std::uint8_t /*second*/) const { return true; }
    // The same for the fifth and sixth bytes of a cluster of at least eight.
    virtual bool MayHoldAtFour(std::uint8_t /*fifth*/, std::uint8_t /*sixth*/) const { return true; }

    // A plug-in whose examination is costly may let the costly part run ahead of the scan on other
    // threads. JudgesAhead says whether it does at all, WouldJudge from the cluster's bytes alone
    // whether there is such work there. Judge does
    // it: it may run on any thread, beside other Judge calls, reads the volume only through `reader`,
    // and gives up early when `cancel` turns true. Deliver then finishes on the scan's thread in the
    // scan's order (a null verdict: nothing there) and answers as Examine would have. Examine must
    // come to the same as Deliver(Judge(...)).
    virtual bool JudgesAhead() const { return false; }
    virtual bool WouldJudge(const std::uint8_t* /*data*/, std::uint32_t /*available*/) const { return false; }
    virtual std::unique_ptr<Verdict> Judge(const std::uint8_t* /*data*/, std::uint32_t /*available*/,
                                           VolumeReader& /*reader*/, std::uint32_t /*cluster*/,
                                           std::uint32_t /*limit*/, std::uint32_t /*clusterSize*/,
                                           const std::atomic<bool>* /*cancel*/) const {
        return nullptr;
    }
    virtual bool Deliver(Verdict* /*verdict*/, std::uint32_t /*cluster*/, std::uint32_t /*limit*/,
                         std::uint32_t /*foundCount*/, std::uint64_t* size, const char** /*extension*/,
                         std::uint32_t* /*startCluster*/) {
        *size = 0;
        return true;
    }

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
