// Stored files a backup has listed and not yet copied. The backup lists
// them with the records that name them; a removal of one meanwhile (a
// record deleted) waits until the backup is done with it, so the archive
// never holds a record without its file.
#pragma once

#include <string>
#include <vector>

namespace qmk {

// Holds the files until each is released.
void holdFiles(const std::vector<std::string>& paths);
// Releases one hold; a removal that waited for it is made now.
void releaseFile(const std::string& path);

// Removes a stored file, or, while a backup holds it, once it is released.
// A failure is ignored, as the callers' own removals always were.
void removeStoredFile(const std::string& path);

}  // namespace qmk
