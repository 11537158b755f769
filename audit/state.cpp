#include "audit/state.h"

#include <atomic>
#include <cmath>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "audit/tds.h"
#include "records/store.h"

namespace qmk {

AuditStats auditStatsLocked(const AuditStore& s) {
    AuditStats st;
    for (const PurchaseBill& b : s.purchaseBills) {
        if (b.matchStatus == "Missing in GSTR-2B") {
            ++st.missing2B;
            st.missingTax += b.cgst + b.igst + b.sgst + b.cess;
        } else if (b.matchStatus == "Matched in Later Month") {
            ++st.matchedLater;
        }
        if (b.manualMatchStatus == "Physical Bill Missing")
            ++st.manualBillMissing;
        else if (b.manualMatchStatus == "Manual Amount Mismatch")
            ++st.manualMismatch;
    }
    for (const ManualPurchaseBill& b : s.manualBills) {
        if (b.tallyMatchStatus == "Not Entered in Tally")
            ++st.notEnteredInTally;
        else if (b.tallyMatchStatus == "Tally Amount Mismatch")
            ++st.manualMismatch;
    }
    for (const GSTR2BEntry& e : s.gstr2bEntries)
        if (e.matchStatus == "Not in Tally Purchase Register" || e.matchStatus == "Not in Purchase Register")
            ++st.notInBooks;

    // Unlike the matching, which asks whether a side has records, a side
    // whose amounts add up to 0 is an issue here too.
    struct Sums {
        double deducted = 0, deposited = 0;
    };
    std::vector<Sums> sums;  // keys in the order first seen
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(s.tdsDeductions.size() + s.tdsDeposits.size());
    auto sumsFor = [&](std::int64_t unit, const std::string& month, const std::string& section) -> Sums& {
        auto [it, added] = at.try_emplace(tdsKey(unit, month, section), sums.size());
        if (added) sums.emplace_back();
        return sums[it->second];
    };
    for (const TDSDeduction& d : s.tdsDeductions) sumsFor(d.gstUnitId, d.month, d.section).deducted += d.tdsAmount;
    for (const TDSDeposit& d : s.tdsDeposits) sumsFor(d.gstUnitId, d.month, d.section).deposited += d.amount;
    const double tolerance = s.preferences.tdsAmountTolerance;
    for (const Sums& k : sums) {
        const double gap = std::abs(k.deposited - k.deducted);
        if (k.deducted == 0 || k.deposited == 0 || gap > tolerance) {
            ++st.tdsIssues;
            st.tdsDifference += gap;
        }
    }

    for (const BankTransaction& t : s.bankTransactions)
        if (t.verificationStatus.empty() || t.verificationStatus == "Pending") ++st.bankPending;
    for (const LeaveRecord& l : s.leaves)
        if (l.status == "Pending") ++st.leavePending;
    return st;
}

Result<std::string> encodeAuditStateLocked(const AuditStore& s, const User& me) {
    // Written member by member straight from the store, keys in sorted
    // order, into a buffer sized from the last reply.
    static std::atomic<std::size_t> lastSize{0};
    std::string buffer = http::replyBuffers().take();
    buffer.reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    json::Encoder e(false, std::move(buffer));
    auto member = [&e](std::string_view key, const auto& value) {
        e.key(key);
        json::encodeValue(e, value);
    };
    e.beginObject();
    member("bankAccounts", s.bankAccounts);
    member("bankTransactions", s.bankTransactions);
    member("contractors", s.contractors);
    member("documentFiles", s.documentFiles);
    member("financialYears", s.financialYears);
    // Only the caller's drafts, and a list even when there are none.
    e.key("gstEntryDrafts");
    e.beginArray();
    for (const GSTEntryDraft& d : s.gstEntryDrafts)
        if (d.userId == me.id) json::encodeValue(e, d);
    e.endArray();
    member("gstUnits", s.gstUnits);
    member("gstr2bEntries", s.gstr2bEntries);
    member("imports", s.imports);
    member("leaves", s.leaves);
    member("letters", s.letters);
    member("manualBills", s.manualBills);
    member("preferences", s.preferences);
    member("purchaseBills", s.purchaseBills);
    member("stats", auditStatsLocked(s));
    member("suppliers", s.suppliers);
    member("tdsDeductions", s.tdsDeductions);
    member("tdsDeposits", s.tdsDeposits);
    member("tdsReceivables", s.tdsReceivables);
    member("version", std::string(kStoreVersion));
    e.endObject();
    if (e.failed()) return fail(*e.error());
    lastSize.store(e.out().size(), std::memory_order_relaxed);
    return std::move(e.out());
}

void handleAuditState(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    Result<std::string> body;
    {
        std::shared_lock lock(audit.mu);
        body = encodeAuditStateLocked(audit.data, user);
    }
    http::writeEncodedPooled(res, 200, std::move(body));
}

}  // namespace qmk
