// GST three-way and TDS matching over the whole audit store.
#pragma once

#include "audit/store.h"

namespace qmk {

// Rewrites every match field of the store from its records and preferences.
// Runs before every write of a change; the caller holds the write lock.
void reconcileAllLocked(AuditStore& store);

}  // namespace qmk
