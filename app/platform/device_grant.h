#pragma once

// Read access to a device that this user may not open, asked of the system: on desktops the disk
// service opens the device on the user's behalf once the user has confirmed (or typed a password), and
// hands the open descriptor over. The platform file behind this header is the only one that talks to
// that service.

#include <unistd.h>

#include <memory>
#include <string>

namespace quorvel::platform {

// A descriptor this process was handed for a device, open for reading only; closed when the last
// owner lets go of it.
class DeviceDescriptor {
public:
    explicit DeviceDescriptor(int fd) noexcept : fd_(fd) {}
    ~DeviceDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DeviceDescriptor(const DeviceDescriptor&) = delete;
    DeviceDescriptor& operator=(const DeviceDescriptor&) = delete;

    int fd() const noexcept { return fd_; }
    // What the engine opens the device by: the engine takes a copy of the descriptor rather than
    // opening the device node, which this user may not.
    std::string enginePath() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

enum class GrantStatus {
    Granted,
    Refused,      // the user dismissed the request, or the system's policy does not allow it
    Unavailable,  // no system bus, no disk service on it, or the service does not know the device
    Failed,       // the service was asked and could not open the device
};

struct DeviceGrant {
    GrantStatus status = GrantStatus::Unavailable;
    std::shared_ptr<const DeviceDescriptor> descriptor;  // only when Granted
    std::string detail;                                  // the service's own words, for the log
};

// How long a request may wait: the service may be waiting on the user typing a password.
constexpr int kGrantTimeoutMs = 120000;

// Asks the disk service for `device` ("/dev/sdb1") open for reading. Blocks until the service answers
// or `timeoutMs` have passed (a timeout counts as a refusal), so it must never run on the GUI thread.
// A granted descriptor is checked to be the device asked for and open for reading only. Never throws.
DeviceGrant RequestDeviceRead(const std::string& device, int timeoutMs = kGrantTimeoutMs) noexcept;

}  // namespace quorvel::platform
