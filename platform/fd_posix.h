// POSIX only: what the file calls of more than one source file share.
#pragma once
#include <string>

namespace qmk::platform::posix {

// Reads `fd` to its end onto `out`, going on after reads a signal cut
// short; false, with errno set, when a read fails.
bool readToEnd(int fd, std::string& out);

}  // namespace qmk::platform::posix
