#pragma once

#include <cstddef>
#include <cstdint>

namespace norvex::platform {

// A page-aligned buffer straight from the virtual-memory allocator. Reader caches and FAT copies
// can be many megabytes, so they bypass the heap.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;

    // Replaces the contents with `size` zero bytes; false when the memory cannot be had.
    bool allocate(std::size_t size);
    void release();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace norvex::platform
