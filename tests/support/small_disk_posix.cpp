/*
 * Mounts a tmpfs capped by its size option, notes the folder only once the mount has succeeded,
 * and detaches that folder when the object is destroyed.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qmk::testing {

std::optional<std::string> SmallDisk::mount(const std::string& at, std::size_t bytes) {
    if (::geteuid() != 0) return "mounting a small file system needs root";
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
    mountedAt_ = at;
    return std::nullopt;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH unhooks the folder at once, even while files in it are open.
    if (!mountedAt_.empty()) ::umount2(mountedAt_.c_str(), MNT_DETACH);
}

}  // namespace qmk::testing
