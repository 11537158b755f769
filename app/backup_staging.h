// How a restore changes the data folder: every new file is made whole in a
// staging folder first; then one list of what moves is written, and the
// files are moved over their places. A failure while moving puts back what
// was moved; a kill while moving is finished at the next start, so the
// data is always the old or the new, never a mix.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace qmk {

// Inside the data folder, beside the stores.
inline constexpr const char* kRestoreStagingFolder = "restore_staging";

class RestoreStaging {
public:
    // A fresh staging folder; what an earlier restore that never reached its
    // moves left there is removed. An earlier one that was moving its files
    // and is still unfinished refuses.
    static Result<RestoreStaging> begin(const std::string& dataDir);
    RestoreStaging(RestoreStaging&&) noexcept;
    RestoreStaging& operator=(RestoreStaging&&) = delete;
    ~RestoreStaging();  // removes the staging folder

    // Where the new copy of `relative` (a path below the data folder, "/"
    // separators) is made; its folder is there. A name staged twice is the
    // same place.
    Result<std::string> stage(const std::string& relative);
    // A scratch path inside the staging folder that is never moved.
    std::string scratch(const std::string& name) const;

    // Moves every staged file over its place. On failure, everything moved
    // so far goes back and the error names the file.
    Result<void> commit();

    // Called once the list of moves is on the disk (0) and after each move
    // (1, 2, ...): where the kill tests stop the process.
    std::function<void(std::size_t moved)> afterMove;

private:
    RestoreStaging(std::string dataDir, std::string root) : dataDir_(std::move(dataDir)), root_(std::move(root)) {}
    std::string dataDir_, root_;
    std::vector<std::string> staged_;
};

// At start-up, before any store is read: finishes the moves of a restore
// that was stopped while it made them, or drops a restore stopped before.
Result<void> finishInterruptedRestore(const std::string& dataDir);

}  // namespace qmk
