// GET /api/audit/state: the browser's copy of the audit store, with the
// dashboard figures worked out for each request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "audit/store.h"
#include "core/http.h"
#include "core/shared_records.h"

namespace qmk {

struct AuditStats {
    std::int64_t bankPending = 0;
    std::int64_t leavePending = 0;
    std::int64_t manualBillMissing = 0;
    std::int64_t manualMismatch = 0;
    std::int64_t matchedLater = 0;
    std::int64_t missing2B = 0;
    double missingTax = 0;
    std::int64_t notEnteredInTally = 0;
    std::int64_t notInBooks = 0;
    double tdsDifference = 0;
    std::int64_t tdsIssues = 0;
};

template <class V>
void describe(V& v, json::RecordOf<AuditStats> auto& s) {
    v("bankPending", s.bankPending);
    v("leavePending", s.leavePending);
    v("manualBillMissing", s.manualBillMissing);
    v("manualMismatch", s.manualMismatch);
    v("matchedLater", s.matchedLater);
    v("missing2B", s.missing2B);
    v("missingTax", s.missingTax);
    v("notEnteredInTally", s.notEnteredInTally);
    v("notInBooks", s.notInBooks);
    v("tdsDifference", s.tdsDifference);
    v("tdsIssues", s.tdsIssues);
}

// The figures from the stored match fields, over every unit; the caller
// holds at least the read lock.
AuditStats auditStatsLocked(const AuditStore& store);

// The state reply, without counters: the store's part is published with
// each change and shared by every reader, the caller's own entry drafts
// beside it; neither waits for a writer.
void handleAuditState(AuditManager& audit, http::Request& req, http::Response& res, const User& user);

// Parts of the audit data, each shown on its own pages: a caller gets a part
// only when his role may open one of them.
enum AuditPart : unsigned {
    kAuditReference = 1,  // companies, years, contractors, file heads, imports
    kAuditGST = 2,        // purchase registers, GSTR-2B, suppliers, entry drafts
    kAuditTDS = 4,
    kAuditTDSReceivable = 8,
    kAuditBank = 16,
    kAuditLeaves = 32,
    kAuditLetters = 64,
};

// The parts the user's pages show; 0 when none (the state answers 403).
unsigned auditPartsFor(const User& user);

// Whether a record of a part the user's pages show names the stored file of
// the attachments folder. Takes the store's read lock.
bool auditRecordShowsAttachment(AuditManager& audit, const User& user, std::string_view storedName);

}  // namespace qmk
