// Every store the program holds, owned by the server for its whole run.
// Subsystems never reach them through globals: the route table hands each
// registration function the stores it works on.
#pragma once

#include <memory>
#include <mutex>

#include "audit/store.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "vault/store.h"

namespace qmk {

struct Stores {
    std::unique_ptr<App> main;
    std::unique_ptr<AuditManager> audit;
    std::unique_ptr<VaultManager> vault;
    std::unique_ptr<EnterpriseManager> enterprise;
    // A store that is not open is empty; whatever spans the stores (backup,
    // say) passes over it.

    // Restores run one at a time.
    std::mutex restoreMu;
};

}  // namespace qmk
