#include "audit/reconcile.h"

namespace qmk {

void reconcileAllLocked(AuditStore&) {
    // The GST and TDS matching passes are not built yet: until they are,
    // stored match fields stay as the savers and imports left them.
}

}  // namespace qmk
