// Every store the program holds, owned by the server for its whole run.
// Subsystems never reach them through globals: the route table hands each
// registration function the stores it works on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "audit/store.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "vault/store.h"

namespace qmk {

// While a restore replaces the stores, nothing else may change them: a
// change saved meanwhile would be answered as saved and then replaced by
// the restored stores.
class ChangeGate {
public:
    // A request that may change something begins: false while a restore
    // runs, and the request is refused.
    bool enter() {
        std::lock_guard lock(mu_);
        if (closed_) return false;
        ++inFlight_;
        return true;
    }
    void leave() {
        std::lock_guard lock(mu_);
        if (--inFlight_ == 0) cv_.notify_all();
    }
    // Refuses new changes and waits for those under way to end.
    void close() {
        std::unique_lock lock(mu_);
        closed_ = true;
        cv_.wait(lock, [this] { return inFlight_ == 0; });
    }
    void open() {
        std::lock_guard lock(mu_);
        closed_ = false;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int inFlight_ = 0;
    bool closed_ = false;
};

inline constexpr const char* kRestoreInProgress = "A restore is in progress; try again when it has finished";

struct Stores {
    std::unique_ptr<App> main;
    std::unique_ptr<AuditManager> audit;
    std::unique_ptr<VaultManager> vault;
    std::unique_ptr<EnterpriseManager> enterprise;
    // A store that is not open is empty; whatever spans the stores (backup,
    // say) passes over it.

    // Restores run one at a time.
    std::mutex restoreMu;
    ChangeGate changes;
    // Where tests act while a backup or a restore runs: called once a
    // backup has taken its moment and holds no store, and once a restore
    // refuses changes, before it stages anything.
    std::function<void()> whileBackingUp, whileRestoring;
    // How far the backup and the restore under way are, in percent; -1
    // when none runs.
    std::atomic<int> backupPercent{-1}, restorePercent{-1};
};

}  // namespace qmk
