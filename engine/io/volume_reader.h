#pragma once

#include <cstdint>
#include <memory>

#include "engine/io/extent_map.h"
#include "engine/io/volume_geometry.h"
#include "engine/platform/page_buffer.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// A cached reader over an open volume with 64-bit positions. Every position it reports or accepts is
// relative to `Base`, the partition start. The cache holds one block; reads inside it are served
// from memory, and a read without a destination leaves the data in the cache for the caller to use
// in place.
class VolumeReader {
public:
    static constexpr std::uint64_t kNothingCached = ~std::uint64_t{0};

    VolumeReader(const platform::VolumeHandle& volume, const VolumeGeometry* geometry,
                 std::uint32_t cacheSize, std::uint64_t base);

    VolumeReader(const VolumeReader&) = delete;
    VolumeReader& operator=(const VolumeReader&) = delete;

    // Reads the virtual volume `map` makes of the real one from then on (null: the volume itself).
    // Positions stay relative to Base; the end of the map is the end of the volume.
    void setMap(std::shared_ptr<const ExtentMap> map);
    const std::shared_ptr<const ExtentMap>& map() const { return Map; }

    // Origin 0: from Base; origin 1: from the current position; other origins leave it. Returns the
    // position relative to Base.
    std::uint64_t Seek(std::int64_t distance, std::int32_t origin);
    void SeekToCluster(std::uint32_t cluster, bool rootRegion);

    // Reads `count` bytes at the position. Without a destination the bytes stay in the cache
    // (CacheData()), and the call succeeds only when they start at the cache's first byte.
    // `fillCache` makes a miss read a whole cache-sized block.
    bool Read(void* destination, std::uint32_t count, std::uint32_t& done, bool fillCache);

    // Reads up to `count` bytes at `position` straight into `destination`, past the cache and without
    // moving the position; `done` is what arrived. False on an I/O error.
    bool ReadAround(std::uint64_t position, void* destination, std::size_t count, std::size_t& done) const;

    // False when the cache memory could not be had; such a reader fails every read.
    bool hasCache() const { return Cache.data() != nullptr || CacheCapacity == 0; }
    const std::uint8_t* CacheData() const { return Cache.data(); }
    std::uint64_t cachedStart() const { return CachedStart; }
    std::uint64_t cachedLength() const { return CachedLength; }
    std::uint64_t cacheCapacity() const { return CacheCapacity; }
    std::uint64_t base() const { return Base; }
    const VolumeGeometry* geometry() const { return Geometry; }
    const platform::VolumeHandle& volume() const { return Volume; }

private:
    // platform::readVolume at an absolute position, through the map when there is one.
    bool readAt(std::uint64_t position, void* destination, std::size_t count, std::size_t& done) const;

    platform::PageBuffer Cache;
    std::uint64_t CacheCapacity = 0;
    std::uint64_t Position = 0;
    std::uint32_t RequestedCacheSize = 0;
    std::uint64_t Base = 0;
    std::uint64_t CachedStart = 0;
    std::uint64_t CachedLength = 0;
    platform::VolumeHandle Volume;
    const VolumeGeometry* Geometry = nullptr;
    std::shared_ptr<const ExtentMap> Map;
};

}  // namespace norvex
