#pragma once

#include <cstdint>

namespace norvex::platform {

// The engine's per-thread last error, read through NorvexGetLastError.
void setLastError(std::uint32_t code);
std::uint32_t lastError();

// Records errno of the system call that just failed.
void setLastErrorFromErrno();

}  // namespace norvex::platform
