/*
 * Keeps one error code per thread, zero until set, which failing platform calls record and callers
 * read back.
 */
#include "engine/platform/last_error.h"

#include <cerrno>

namespace norvex::platform {

namespace {
thread_local std::uint32_t tLastError = 0;
}

void setLastError(std::uint32_t code) {
    tLastError = code;
}

std::uint32_t lastError() {
    return tLastError;
}

void setLastErrorFromErrno() {
    tLastError = static_cast<std::uint32_t>(errno);
}

}  // namespace norvex::platform
