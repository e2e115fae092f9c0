#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/io/found_file.h"

namespace norvex {

// A recovery session: what one search found on one volume, and the operations on it.
class IUndeleter {
public:
    virtual ~IUndeleter() = default;
    virtual int GetFileSystemKind() const = 0;  // 0 FAT walk or scan, 1 NTFS, 2 exFAT
    virtual int GetFoundFilesCount() const = 0;
    virtual bool UpdateFileFirstClusterData() = 0;
    virtual int GetFileInfo(std::uint32_t index, FoundFileInfo* info) = 0;
    virtual bool RestoreErasedFile(std::uint32_t index, std::u16string_view destination) = 0;
};

// Set while a search runs; while it is, the session answers its queries with their failure values.
class BusyFlag {
public:
    bool isSet() const { return Value.load() != 0; }
    void set() { Value.exchange(1); }
    void clear() { Value.exchange(0); }

private:
    std::atomic<std::int32_t> Value{0};
};

class BusyScope {
public:
    explicit BusyScope(BusyFlag& flag) : Flag(flag) { Flag.set(); }
    ~BusyScope() { Flag.clear(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyFlag& Flag;
};

// Fills request bit 0 of a FoundFileInfo from a found file.
void fillNames(const FoundFile& file, FoundFileInfo& info);

// Keeps a successfully read picture-information block with the found file: the thumbnail bytes are
// copied into the file, and the cached block's thumbnail pointer points at that copy.
void keepPictureInfo(FoundFile& file, PictureInfo& block, const std::vector<std::uint8_t>& thumbnail);

}  // namespace norvex
