/*
 * Creates a folder after its parents, by recursion.
 */
#include "core/folders.h"

#include "platform/files.h"

namespace qmk {

Result<void> makeFolders(const std::string& path) {
    if (platform::isDirectory(path)) return {};
    const std::string parent = platform::utf8Path(platform::fsPath(path).parent_path());
    // A root is its own parent, which ends the recursion; a failed parent surfaces in the error
    // below.
    if (!parent.empty() && parent != path) (void)makeFolders(parent);
    if (auto err = platform::makeDirectory(path)) return fail(*err);
    return {};
}

}  // namespace qmk
