#include "core/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qmk {

Result<void> makeFolders(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {};
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && parent.string() != path) (void)makeFolders(parent.string());
    if (::mkdir(path.c_str(), 0755) != 0) {
        const int err = errno;
        if (std::filesystem::is_directory(path, ec)) return {};
        return fail("mkdir " + path + ": " + std::strerror(err));
    }
    return {};
}

}  // namespace qmk
