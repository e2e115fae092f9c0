/*
 * Backs PageBuffer with anonymous private mappings, which the system hands out page-aligned and
 * zero-filled. A moved-from object is left empty, so only one owner ever unmaps a region.
 */
#include <sys/mman.h>

#include <utility>

#include "engine/platform/page_buffer.h"

namespace norvex::platform {

PageBuffer::~PageBuffer() {
    release();
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool PageBuffer::allocate(std::size_t size) {
    release();
    // A zero size leaves the buffer empty and counts as success, because mmap rejects a zero
    // length.
    if (size == 0) {
        return true;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    return true;
}

void PageBuffer::release() {
    if (data_ != nullptr) {
        munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

}  // namespace norvex::platform
