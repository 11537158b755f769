/*
 * Refuses the mount with a fixed reason, which leaves the destructor nothing to undo.
 */
#include "tests/support/small_disk.h"

namespace qmk::testing {

std::optional<std::string> SmallDisk::mount(const std::string&, std::size_t) {
    return "Windows has no small file system to mount for a test";
}

SmallDisk::~SmallDisk() = default;

}  // namespace qmk::testing
