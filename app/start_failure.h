// What a start that failed tells its user, who may have no console to read
// the log line on.
#pragma once
#include <string>
#include <string_view>

namespace qmk {

struct StartFailure {
    std::string reason;        // the log's text of the error
    std::string dataDir;       // empty when no data folder was found
    std::string damagedStore;  // the store file (its name) that would not decode, if that was it
};

// That Quillmark could not start and why; for a damaged store, which file
// and how to put it back from a backup. In the interface language the main
// store names, English when it names none.
std::string startFailureMessage(const StartFailure& failure);

// Whether a main store's bytes, damaged or not, set the interface to Hindi.
bool storeBytesChooseHindi(std::string_view bytes);

}  // namespace qmk
