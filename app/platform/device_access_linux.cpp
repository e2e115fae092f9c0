/*
 * Works out why an existing device node could not be opened, so the user can be told what to do.
 * DeviceAccessProblem gathers the facts from stat, the process's groups and the group and password
 * databases. ClassifyAccess then decides from those four flags alone.
 */
#include "app/platform/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quorvel::platform {

AccessProblem ClassifyAccess(bool admin, bool processHasGroup, bool userListedInGroup, bool groupMayRead) {
    if (admin)
        return AccessProblem::DeniedBySystem;
    // Example: for a non-root user and mode 0600, the group bit is clear, so the answer is
    // OnlyAdmin whatever the groups are.
    if (!groupMayRead)
        return AccessProblem::OnlyAdmin;
    if (processHasGroup)
        return AccessProblem::DeniedBySystem;
    // Group changes reach a process only through a new login.
    return userListedInGroup ? AccessProblem::LoginAgain : AccessProblem::NeedsGroup;
}

AccessProblem DeviceAccessProblem(const std::string& device, std::string& groupName) {
    groupName = "disk";
    struct stat st {};
    // When stat fails, the group name stays "disk" and group read is assumed, giving NeedsGroup
    // for a normal user and DeniedBySystem for root.
    if (::stat(device.c_str(), &st) != 0)
        return ClassifyAccess(::geteuid() == 0, false, false, true);
    const gid_t gid = st.st_gid;
    bool processHasGroup = ::getegid() == gid;
    // The effective gid was checked apart above, because the supplementary list counted here may
    // leave it out.
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        const int got = ::getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            processHasGroup = processHasGroup || groups[static_cast<std::size_t>(i)] == gid;
    }
    bool listed = false;
    if (const struct group* g = ::getgrgid(gid)) {
        groupName = g->gr_name;
        const struct passwd* pw = ::getpwuid(::getuid());
        if (pw) {
            // gr_mem lists only supplementary members, so a user whose primary group is the
            // device's group also counts as listed.
            listed = pw->pw_gid == gid;
            for (char** member = g->gr_mem; member && *member && !listed; ++member)
                listed = std::string(*member) == pw->pw_name;
        }
    }
    return ClassifyAccess(::geteuid() == 0, processHasGroup, listed, (st.st_mode & S_IRGRP) != 0);
}

}  // namespace quorvel::platform
