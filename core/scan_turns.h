// One scan at a time for each user, over the one scanner of the machine: a
// scan a user has given up on keeps only that user waiting, never another.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace qmk {

class ScanTurns {
public:
    class Turn {
    public:
        Turn(ScanTurns& owner, std::int64_t user) : owner_(&owner), user_(user) {}
        Turn(Turn&& other) noexcept : owner_(other.owner_), user_(other.user_) { other.owner_ = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (owner_) owner_->release(user_);
        }

    private:
        ScanTurns* owner_;
        std::int64_t user_;
    };

    // The user's turn, or nothing while an earlier scan of theirs runs.
    std::optional<Turn> take(std::int64_t user) {
        std::lock_guard lock(mu_);
        if (!running_.insert(user).second) return std::nullopt;
        return std::optional<Turn>(std::in_place, *this, user);
    }

private:
    void release(std::int64_t user) {
        std::lock_guard lock(mu_);
        running_.erase(user);
    }
    std::mutex mu_;
    std::unordered_set<std::int64_t> running_;
};

// The turns of this machine's scanner, shared by every route that scans.
inline ScanTurns& scannerTurns() {
    static ScanTurns turns;
    return turns;
}

// The reply of a scan stopped because its window was closed or its user
// signed out; nobody may be there to read it.
inline constexpr std::string_view kScanStopped = "The scan was stopped: its window was closed or its user signed out.";

inline constexpr std::string_view kScanStillRunning =
    "Your earlier scan is still running. Finish it at the scanner, or close its window and wait a moment, then scan "
    "again.";

}  // namespace qmk
