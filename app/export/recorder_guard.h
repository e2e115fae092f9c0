#pragma once

#include <QString>
#include <string>

#include "app/platform/volume_layer.h"

namespace quorvel {

// Whether `path` (a device, or an image file to be written, with or without libburn's "stdio:")
// must not be offered as a recorder: a block device that holds a mounted file system or shares a
// disk with the searched volume, a directory, or a file on the searched disk or the searched image
// itself. `mountinfo` is a /proc/self/mountinfo text, given so that tests can describe mounts.
bool RecorderForbidden(const QString& path, const platform::Volume* searched, const std::string& mountinfo);

// The same, with this system's mounts.
bool RecorderForbidden(const QString& path, const platform::Volume* searched);

}  // namespace quorvel
