// Folders of the data folder.
#pragma once

#include <string>

#include "core/error.h"

namespace qmk {

// Creates a folder and its missing parents for their owner alone (0700).
// A folder that is already there keeps its permission bits: the data folder
// may be one the user made private.
Result<void> makeFolders(const std::string& path);

}  // namespace qmk
