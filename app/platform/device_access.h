#pragma once

#include <string>

namespace quorvel::platform {

// Why a device that exists could not be opened, as far as the user can do something about it.
enum class AccessProblem {
    NeedsGroup,      // the device's group may read it, and the user is not in that group
    LoginAgain,      // the user was added to the device's group after logging in
    OnlyAdmin,       // nobody but the administrator may read the device
    DeniedBySystem,  // the permission bits allow it (or this is the administrator): a policy forbids it
};

// The pure decision: `admin` the program runs as root; `processHasGroup` the device's group is among
// the process's groups; `userListedInGroup` the group's member list names the user; `groupMayRead`
// the device's permission bits let its group read it.
AccessProblem ClassifyAccess(bool admin, bool processHasGroup, bool userListedInGroup, bool groupMayRead);

// The same for a device path, from the device's owner group and mode and this process's identity.
// `groupName` receives the device's group ("disk" on most systems).
AccessProblem DeviceAccessProblem(const std::string& device, std::string& groupName);

}  // namespace quorvel::platform
