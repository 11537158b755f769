// Stored files of a backup made where names may hold what this system's
// cannot (a Linux backup brought to Windows: ":", "?", a trailing dot, CON):
// such files are written under names this system holds, and the records
// that name them are changed to match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qmk {

// Paths below the data folder with "/" separators.
struct RenamedFile {
    std::string from, to;
};

// The names among `entries` this system cannot hold, each given one it
// can (platform::writableNameHere for each path element); a name taken by
// another entry, or by an earlier mapped one, gets "_2", "_3", ... before
// its extension. Names this system holds are left out.
std::vector<RenamedFile> namesForThisSystem(const std::vector<std::string>& entries);

// The renamed file's new path, or `name` itself.
const std::string& restoredName(const std::vector<RenamedFile>& renamed, const std::string& name);

// Every text value of a store's JSON that names a renamed file changed to
// its new name: its whole path below the data folder, the path below its
// folder, its bare file name, or a longer path ending in "/" and one of
// these. A short form two renamed files share is left alone. Returns how
// many values changed; the text is rewritten only when some did.
Result<std::size_t> repointStoreText(std::string& text, const std::vector<RenamedFile>& renamed);
// The same over a store's file (an entry taken out of the archive).
Result<std::size_t> repointStoreFile(const std::string& path, const std::vector<RenamedFile>& renamed);

// What the restore's reply says of the renamed files; "" when none was.
std::string renamedNote(const std::vector<RenamedFile>& renamed, std::size_t recordsChanged);

}  // namespace qmk
