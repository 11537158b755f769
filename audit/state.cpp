/*
 * Encodes the audit store for the browser and decides which parts of it a user gets.
 * handleAuditState turns the user's pages into a bit set, fetches the encoded text for that set
 * from audit.derived and the user's own drafts from audit.draftTexts, and answers with the drafts
 * set into the gap left for them. The shared text is keyed by the bit set alone, so nothing that
 * differs between two users with the same parts may be written into it. The functions named Locked
 * read audit.data without taking audit.mu themselves.
 */
#include "audit/state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "audit/tds.h"
#include "core/access.h"
#include "records/store.h"

namespace qmk {

AuditStats auditStatsLocked(const AuditStore& s) {
    AuditStats st;
    for (const PurchaseBill& b : s.purchaseBills) {
        // The two statuses of a bill are tested apart, so one bill can add to a figure in each
        // group. They are compared as whole text: a wording changed where the statuses are set
        // must change here too, or its figure drops to 0 unnoticed.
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
    // Adding the gaps in this order keeps the rounding of tdsDifference the same for the same
    // records, which the order of the hash map would not promise.
    std::vector<Sums> sums;  // keys in the order first seen
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(s.tdsDeductions.size() + s.tdsDeposits.size());
    // The reference is good only until the next call, since a new key may make the vector move its
    // elements. Both loops below use it at once and keep none.
    auto sumsFor = [&](std::int64_t unit, const std::string& month, const std::string& section) -> Sums& {
        // The size is read before the vector grows, so a new key gets the position its sums are
        // about to take.
        auto [it, added] = at.try_emplace(tdsKey(unit, month, section), sums.size());
        if (added) sums.emplace_back();
        return sums[it->second];
    };
    for (const TDSDeduction& d : s.tdsDeductions) sumsFor(d.gstUnitId, d.month, d.section).deducted += d.tdsAmount;
    for (const TDSDeposit& d : s.tdsDeposits) sumsFor(d.gstUnitId, d.month, d.section).deposited += d.amount;
    const double tolerance = s.preferences.tdsAmountTolerance;
    for (const Sums& k : sums) {
        const double gap = std::abs(k.deposited - k.deducted);
        // With a tolerance of 1, deducted 1000 and deposited 999.50 is no issue, but deducted 0.50
        // and deposited 0 is one, with 0.50 added to the difference.
        if (k.deducted == 0 || k.deposited == 0 || gap > tolerance) {
            ++st.tdsIssues;
            st.tdsDifference += gap;
        }
    }

    // A transaction with no status yet counts as pending; a leave needs the word itself.
    for (const BankTransaction& t : s.bankTransactions)
        if (t.verificationStatus.empty() || t.verificationStatus == "Pending") ++st.bankPending;
    for (const LeaveRecord& l : s.leaves)
        if (l.status == "Pending") ++st.leavePending;
    return st;
}

// Each page list adds one bit, so parts combine: a role that opens only "gstreconcile" gets 1 + 2
// = 3, one with only "leaves" gets 32 and no reference data.
unsigned auditPartsFor(const User& user) {
    unsigned parts = 0;
    auto add = [&](unsigned part, std::initializer_list<std::string_view> pages) {
        if (canOpenAnyPage(user, pages)) parts |= part;
    };
    add(kAuditReference, {"gstcompanies", "contractors", "documentfiles", "letters", "gstreconcile", "tds",
                          "tdsreceivable", "bankaudit", "purchaseinvoices"});
    add(kAuditGST, {"gstcompanies", "gstreconcile", "purchaseinvoices"});
    add(kAuditTDS, {"tds"});
    add(kAuditTDSReceivable, {"tdsreceivable"});
    add(kAuditBank, {"bankaudit"});
    add(kAuditLeaves, {"leaves"});
    add(kAuditLetters, {"letters", "contractors", "documentfiles"});
    return parts;
}

bool auditRecordShowsAttachment(AuditManager& audit, const User& user, std::string_view storedName) {
    // Records without an attachment hold an empty name, which an empty storedName would match.
    if (storedName.empty()) return false;
    const unsigned parts = auditPartsFor(user);
    std::shared_lock lock(audit.mu);
    const AuditStore& s = audit.data;
    // Compares the name with each given field of each record, and skips the list when the user
    // lacks its part. A file named only by records of other parts therefore reads as not shown.
    auto names = [&](unsigned part, const auto& list, auto... fields) {
        if (!(parts & part)) return false;
        return std::ranges::any_of(list, [&](const auto& r) { return ((r.*fields == storedName) || ...); });
    };
    return names(kAuditReference, s.gstUnits, &GSTUnit::certificateAttachment) ||
           names(kAuditReference, s.imports, &ImportBatch::storedFile) ||
           names(kAuditLetters, s.letters, &OfficeLetter::attachment, &OfficeLetter::receivingAttachment) ||
           names(kAuditGST, s.manualBills, &ManualPurchaseBill::attachment) ||
           names(kAuditGST, s.purchaseBills, &PurchaseBill::attachment) ||
           names(kAuditTDS, s.tdsDeposits, &TDSDeposit::receiptAttachment);
}

namespace {

// The figures of the parts the caller sees; the others read 0.
AuditStats statsOfParts(AuditStats st, unsigned parts) {
    // The commas make all these assignments one statement, so missingTax too is cleared only when
    // the GST part is absent.
    if (!(parts & kAuditGST))
        st.manualBillMissing = st.manualMismatch = st.matchedLater = st.missing2B = st.notEnteredInTally =
            st.notInBooks = 0,
        st.missingTax = 0;
    if (!(parts & kAuditTDS)) st.tdsIssues = 0, st.tdsDifference = 0;
    if (!(parts & kAuditBank)) st.bankPending = 0;
    if (!(parts & kAuditLeaves)) st.leavePending = 0;
    return st;
}

// The reply of the parts without the caller's drafts, marked where they go.
Result<DerivedTexts::Texts> encodeSharedAuditStateLocked(const AuditStore& s, unsigned parts, json::PieceCache& pieces) {
    // Written member by member straight from the store, keys in sorted
    // order, into a buffer sized from the last reply.
    static std::atomic<std::size_t> lastSize{0};
    json::Encoder e(false);
    // After a reply of 8,000,000 bytes this reserves 9,004,096. The size is shared by all sets of
    // parts and is only a hint, so relaxed order is enough.
    e.reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    e.keepPieces(pieces);
    e.shareKept();
    // A part the caller may not see is left out as a list that never held
    // a record, so the pages read it as they read an empty store.
    auto member = [&e, parts](std::string_view key, const auto& value, unsigned part = 0) {
        e.key(key);
        if (part && !(parts & part)) return e.null();
        json::encodeValue(e, value);
    };
    e.beginObject();
    member("bankAccounts", s.bankAccounts, kAuditBank);
    member("bankTransactions", s.bankTransactions, kAuditBank);
    member("contractors", s.contractors, kAuditReference);
    member("documentFiles", s.documentFiles, kAuditReference);
    member("financialYears", s.financialYears, kAuditReference);
    e.key("gstEntryDrafts");
    // Taken after the key is written, so it marks the first byte of the value.
    const std::size_t draftsAt = e.size();
    e.null();  // a stand-in, taken out below
    member("gstUnits", s.gstUnits, kAuditReference);
    member("gstr2bEntries", s.gstr2bEntries, kAuditGST);
    member("imports", s.imports, kAuditReference);
    member("leaves", s.leaves, kAuditLeaves);
    member("letters", s.letters, kAuditLetters);
    member("manualBills", s.manualBills, kAuditGST);
    member("preferences", s.preferences);
    member("purchaseBills", s.purchaseBills, kAuditGST);
    // Counted over the whole store first, then cleared for the parts the caller lacks, so the
    // counts don't reveal them.
    member("stats", statsOfParts(auditStatsLocked(s), parts));
    member("suppliers", s.suppliers, kAuditGST);
    member("tdsDeductions", s.tdsDeductions, kAuditTDS);
    member("tdsDeposits", s.tdsDeposits, kAuditTDS);
    member("tdsReceivables", s.tdsReceivables, kAuditTDSReceivable);
    member("version", std::string(kStoreVersion));
    e.endObject();
    if (e.failed()) return fail(*e.error());
    auto texts = DerivedTexts::Texts::of(e, {draftsAt});
    // The 4 is the length of "null". From here the text is not whole JSON until a drafts list is
    // put in at draftsAt.
    texts.cut(draftsAt, 4);
    texts.text.push_back('\n');
    lastSize.store(texts.text.size(), std::memory_order_relaxed);
    return texts;
}

// Only one user's drafts, and a list even when there are none.
Result<DerivedTexts::Texts> encodeDraftsLocked(const AuditStore& s, std::int64_t userId) {
    // This list lands in the middle of the shared text, so it ends without a line break.
    json::Encoder e(false);
    e.beginArray();
    for (const GSTEntryDraft& d : s.gstEntryDrafts)
        if (d.userId == userId) json::encodeValue(e, d);
    e.endArray();
    if (e.failed()) return fail(*e.error());
    DerivedTexts::Texts texts;
    texts.text = std::move(e.out());
    return texts;
}

}  // namespace

void handleAuditState(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    const unsigned parts = auditPartsFor(user);
    if (parts == 0) return http::writeError(res, 403, kPageRefusal);
    // A text for each set of parts asked for, published with every change.
    auto shared = audit.derived.get(audit.mu, parts, [&audit](std::int64_t view) {
        return encodeSharedAuditStateLocked(audit.data, static_cast<unsigned>(view), audit.replyPieces);
    });
    if (!shared) return http::writeError(res, 500, shared.error().message);
    // Made once and shared by callers without the GST part, whose drafts are not looked up at all.
    static const auto noDrafts = [] {
        DerivedTexts::Texts none;
        none.text = "[]";
        return std::make_shared<const DerivedTexts::Texts>(std::move(none));
    }();
    Result<DerivedTexts::Shared> drafts = noDrafts;
    if (parts & kAuditGST)
        drafts = audit.draftTexts.get(audit.mu, user.id, [&audit](std::int64_t userId) {
            return encodeDraftsLocked(audit.data, userId);
        });
    if (!drafts) return http::writeError(res, 500, drafts.error().message);
    // Holds both texts by shared pointer, so the drafts text passed on below stays alive for as
    // long as keep does, even if a newer one is published meanwhile.
    auto keep = std::make_shared<std::pair<DerivedTexts::Shared, DerivedTexts::Shared>>(*shared, *drafts);
    answerDerived(req, res, audit.derived, *shared, parts, {(*drafts)->text}, keep);
}

}  // namespace qmk
