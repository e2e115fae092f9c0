/*
 * Reads a volume through a one-block cache. Every position a caller gives or gets is relative to
 * Base, and it becomes absolute only when readAt is reached. Seek and SeekToCluster move Position.
 * Read serves a request from the cached block when it lies inside it; otherwise it reads a
 * sector-aligned block, keeping cached bytes when the new block ends inside the old one. readAt is
 * the one path to the platform: it reads the volume directly, or through the extent map that
 * setMap installs, and setMap also empties the cache. ReadAround goes past both the cache and
 * Position.
 */
#include "engine/io/volume_reader.h"

#include <algorithm>
#include <cstring>

namespace norvex {

VolumeReader::VolumeReader(const platform::VolumeHandle& volume, const VolumeGeometry* geometry,
                           std::uint32_t cacheSize, std::uint64_t base)
    : RequestedCacheSize(cacheSize), Base(base), Volume(volume), Geometry(geometry) {
    CacheCapacity = cacheSize;
    if (geometry != nullptr && geometry->BytesPerSector != 0) {
        std::uint64_t unit = geometry->BytesPerSector;
        // Rounds the capacity up to whole sectors so that a full-cache read stays aligned: 1000
        // bytes with 512-byte sectors gives 1024.
        CacheCapacity = (CacheCapacity + unit - 1) / unit * unit;
    }
    Position = Base;
    // When the buffer cannot be had, the capacity drops to 0. Read then fails every miss, because
    // it checks both the block length and the buffer.
    if (CacheCapacity != 0 && !Cache.allocate(static_cast<std::size_t>(CacheCapacity))) {
        CacheCapacity = 0;
    }
}

std::uint64_t VolumeReader::Seek(std::int64_t distance, std::int32_t origin) {
    if (origin == 1) {
        // A negative distance wraps through the unsigned cast and so moves the position back.
        Position += static_cast<std::uint64_t>(distance);
    } else if (origin == 0) {
        Position = Base + static_cast<std::uint64_t>(distance);
    }
    return Position - Base;
}

void VolumeReader::SeekToCluster(std::uint32_t cluster, bool rootRegion) {
    if (Geometry == nullptr) {
        return;
    }
    std::uint64_t offset =
        rootRegion ? Geometry->RootRegionOffset(cluster) : Geometry->ClusterOffset(cluster);
    Seek(static_cast<std::int64_t>(offset), 0);
}

bool VolumeReader::Read(void* destination, std::uint32_t count, std::uint32_t& done, bool fillCache) {
    done = 0;
    const std::uint64_t p = Position;

    // A hit needs the whole request strictly before the end of the cached block.
    if (CachedStart != kNothingCached && p >= CachedStart && p + count < CachedStart + CachedLength) {
        Position += count;
        if (destination != nullptr) {
            std::memcpy(destination, Cache.data() + (p - CachedStart), count);
            done = count;
            return true;
        }
        // Without a destination the caller uses CacheData() in place, so the requested bytes must
        // begin at the cache's first byte.
        if (p != CachedStart) {
            return false;
        }
        done = count;
        return true;
    }

    // Without geometry the request's own length serves as the unit. A zero count falls back to 1
    // so that the modulo below is defined.
    std::uint64_t unit =
        (Geometry != nullptr && Geometry->BytesPerSector != 0) ? Geometry->BytesPerSector : count;
    if (unit == 0) {
        unit = 1;
    }
    // r is the request's offset inside its unit, and s is the aligned start the block is read
    // from. With 512-byte sectors, p = 1000 and count = 100 give r = 488, s = 512 and, without
    // fillCache, a 1024-byte block.
    const std::uint64_t r = p % unit;
    const std::uint64_t s = p - r;
    const std::uint64_t length = fillCache ? CacheCapacity : (r + count + unit - 1) / unit * unit;
    if (length > CacheCapacity || Cache.data() == nullptr) {
        return false;
    }

    // Volume positions are absolute here; the platform handle adds only its own start.
    bool readOk = true;
    std::uint64_t valid = 0;
    // Overlap means the end of the new block falls strictly inside the cached block.
    const bool overlap = CachedStart != kNothingCached && CachedLength != 0 && CachedStart < s + length &&
                         s + length < CachedStart + CachedLength;
    if (overlap) {
        // The new block ends inside the cached one: keep the shared bytes and read only those in front.
        std::uint64_t sharedFrom = std::max(s, CachedStart);
        std::uint64_t sharedLength = s + length - sharedFrom;
        // The shared bytes move to their place in the new block. memmove is used because source
        // and destination can overlap in the one buffer.
        std::memmove(Cache.data() + (sharedFrom - s), Cache.data() + (sharedFrom - CachedStart),
                     static_cast<std::size_t>(sharedLength));
        std::uint64_t front = sharedFrom - s;
        std::size_t got = 0;
        if (front != 0) {
            readOk = readAt(s, Cache.data(), static_cast<std::size_t>(front), got);
        }
        // When the front arrives short, only the bytes that arrived count as valid. The kept
        // shared bytes count only when the front came in whole.
        valid = got == front ? length : got;
    } else {
        std::size_t got = 0;
        readOk = readAt(s, Cache.data(), static_cast<std::size_t>(length), got);
        valid = got;
    }
    CachedStart = s;
    CachedLength = valid;

    // The bytes before r are alignment padding. A block too short to reach r gives done = 0.
    std::uint64_t available = valid > r ? valid - r : 0;
    done = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, available));
    Position += done;
    if (destination != nullptr) {
        std::memcpy(destination, Cache.data() + r, done);
        return readOk;
    }
    // Without a destination, success also needs the request to start at the block's first byte.
    return readOk && r == 0;
}

bool VolumeReader::ReadAround(std::uint64_t position, void* destination, std::size_t count,
                              std::size_t& done) const {
    done = 0;
    // The position is made absolute here. Neither the cached block nor Position changes.
    return readAt(Base + position, destination, count, done);
}

void VolumeReader::setMap(std::shared_ptr<const ExtentMap> map) {
    Map = std::move(map);
    // The cached bytes came from the previous view of the volume, so they are dropped.
    CachedStart = kNothingCached;
    CachedLength = 0;
}

bool VolumeReader::readAt(std::uint64_t position, void* destination, std::size_t count,
                          std::size_t& done) const {
    if (!Map) {
        return platform::readVolume(Volume, position, destination, count, done);
    }
    done = 0;
    // A mapped read below Base has no place in the map, so it returns nothing and still reports
    // success.
    if (position < Base) {
        return true;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t at = position - Base;
    while (done < count) {
        std::uint64_t real = 0;
        std::uint64_t left = 0;
        // locate gives the real offset for a virtual one and how many bytes remain in that extent,
        // so each piece stops at an extent boundary.
        if (!Map->locate(at, real, left)) {
            return true;  // the end of the mapped volume
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, count - done));
        std::size_t got = 0;
        if (!platform::readVolume(Volume, Base + real, out + done, piece, got)) {
            return false;
        }
        done += got;
        at += got;
        if (got < piece) {
            return true;  // the real volume ended
        }
    }
    return true;
}

}  // namespace norvex
