// A file system of a few megabytes of its own, for tests of a disk that
// fills: a tmpfs mounted over a folder, taken down when the holder goes.
// Only root may mount one, and Windows has none to mount; a test that
// cannot have one skips, giving the reason.
#pragma once

#include <optional>
#include <string>

namespace qmk::testing {

class SmallDisk {
public:
    // Mounts `bytes` of tmpfs at the folder `at` (which must exist); on
    // failure, why it could not be mounted here.
    std::optional<std::string> mount(const std::string& at, std::size_t bytes);
    ~SmallDisk();

private:
    std::string mountedAt_;
};

}  // namespace qmk::testing
