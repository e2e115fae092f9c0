#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/output_file.h"

namespace norvex {

// The small stream interface over which found files are read (picture information) and written
// (restores).
class Stream {
public:
    virtual ~Stream() = default;
    virtual bool Read(void* buffer, std::uint32_t count, std::int32_t& done) = 0;
    virtual bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) = 0;
    // Origin 0: from the start, 1: from the current position, 2: from the end.
    virtual std::int64_t Seek(std::int64_t distance, std::int32_t origin) = 0;
    virtual void SetSize(std::int64_t size) = 0;
    virtual std::int64_t GetSize() = 0;
};

// A stream over an open file of the host. The handle belongs to whoever opened it.
class FileStream final : public Stream {
public:
    explicit FileStream(platform::FileHandle file) : File(file) {}

    bool Read(void* buffer, std::uint32_t count, std::int32_t& done) override;
    bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) override;
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override;
    void SetSize(std::int64_t size) override;
    std::int64_t GetSize() override;

private:
    platform::FileHandle File;
};

// A stream over an owned byte vector. Writes stay inside the vector: the caller sizes it first.
class MemoryStream final : public Stream {
public:
    explicit MemoryStream(std::uint32_t size) : Bytes(size, 0) {}

    bool Read(void* buffer, std::uint32_t count, std::int32_t& done) override;
    bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) override;
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override;
    void SetSize(std::int64_t size) override;
    std::int64_t GetSize() override;

    const std::vector<std::uint8_t>& bytes() const { return Bytes; }
    std::uint32_t position() const { return Position; }

private:
    std::vector<std::uint8_t> Bytes;
    std::uint32_t Position = 0;
};

}  // namespace norvex
