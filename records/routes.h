// The office and HR records' routes: saves, deletes and renewals,
// attachments, exports, prints and the salary import.
#pragma once

#include "core/auth.h"
#include "core/router.h"
#include "records/attachments.h"
#include "records/store.h"

namespace qmk {

// `attachmentsElsewhere` answers for the files of the other stores' records
// that share the attachments folder.
void registerRecordRoutes(App& app, Router& mux, const Guard& signedIn, AttachmentOwners attachmentsElsewhere);

}  // namespace qmk
