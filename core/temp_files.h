// Every temporary file the program makes, by the pattern of its name. Each is
// written under such a name and renamed or removed once done, so one found
// at start-up was left by a crash. A new temporary file gets its pattern
// here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qmk {

bool isTemporaryFileName(std::string_view name);

// Removes the files named so inside the data folder and its folders (links
// are not followed out of it); returns how many went.
std::size_t removeTemporaryFiles(const std::string& dataDir);

}  // namespace qmk
