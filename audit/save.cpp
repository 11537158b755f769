/*
 * Saves and deletes audit records. A save checks the role, reads the JSON body, takes the
 * exclusive lock, checks the record the page was shown against the stored one, and passes the body
 * to the saver kSavers names for the kind. The saver decodes, checks and stores it, usually
 * through put, which leaves the record's id in savedIDLocked. The commit then writes the store,
 * and a saved bill is sent back as the matching left it. A delete checks the same roles, removes
 * by id and commits.
 */
#include "audit/save.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "core/access.h"
#include "core/stored_values.h"
#include "core/clock.h"
#include "core/record_changes.h"
#include "core/record_lists.h"
#include "core/text.h"
#include "readers/readers.h"
#include "records/numbering.h"
#include "records/store.h"

namespace qmk {

// Role names are compared exactly, capitals included. This is the test for every save and delete
// except those of leaves, which go by leaveRole.
bool accountsRole(const User& u) { return u.role == "Super Admin" || u.role == "Admin" || u.role == "Accounts"; }

// HR may write leaves and, of the kinds handled here, nothing else.
bool leaveRole(const User& u) { return accountsRole(u) || u.role == "HR"; }

namespace {

// Shared by the check on the body and the checks on computed amounts, so both refuse in the same
// words.
constexpr const char* kBadNumber = "Amounts must be valid numbers";

bool blank(std::string_view s) { return trimSpace(s).empty(); }

// One save, one moment: every time stamp, year and date of a save.
struct SaveTime {
    // Members are initialised in the order they are declared, and iso and local are both made from
    // at, so at has to stay first.
    Clock::time_point at = now();
    std::string iso = formatISO(at);
    LocalTime local = toLocal(at);
    std::string today() const {
        // Built from the local time and not cut out of iso, so the day is the local calendar's
        // whatever zone the stamp is written in.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.year, local.month, local.day);
        return buf;
    }
};

// What a saver gets to work with. store is audit.data under a shorter name, and body and user
// belong to the request being handled, so a SaveRequest must not outlive the handler's call.
struct SaveRequest {
    AuditManager& audit;
    AuditStore& store;
    const json::Value& body;
    const User& user;
    SaveTime time;
};

// A saver checks everything before it changes anything, so a refusal
// leaves the store as it was.
using AuditSaver = Result<void> (*)(SaveRequest& r);

// The first step of every saver: fills a fresh record from the body, then tests the body as a
// whole. The later tests may fail when the record is already filled, so a caller must return on
// failure and not use what it holds. The message reaches the client with a 400.
template <class T>
Result<void> decodeBody(const SaveRequest& r, T& record) {
    if (auto d = json::decodeInto(r.body, record, json::Strict); !d) return fail(d.error().message);
    // A number no store file can hold must not get in: the next save of the
    // whole store would fail on it.
    if (!json::allFinite(r.body)) return fail(kBadNumber);
    if (auto problem = storedValueProblem(r.body)) return fail(std::move(*problem));
    return {};
}

// Puts a saved record over the first stored one with its id, or appends it
// under the kind's next number. `create` applies the kind's defaults to a
// new record; `edit` carries over what an edit keeps from the stored one.
template <class T, class Create, class Edit>
T& put(SaveRequest& r, json::List<T>& list, T record, const char* counter, Create create, Edit edit) {
    // An id that is not in the list does not fail here: it falls through to the append, where the
    // next number replaces it.
    if (T* old = findByID(list, record.id)) {
        // Runs before the move, while the stored record is still whole. The move replaces every
        // field, so whatever edit does not copy across, createdAt included, is lost.
        edit(record, *old);
        *old = std::move(record);
        r.audit.savedIDLocked = old->id;
        return *old;
    }
    // The number is set before create runs, because some defaults are built from it, such as the
    // code GST07 for unit 7.
    record.id = r.audit.nextID(counter);
    create(record);
    r.audit.savedIDLocked = record.id;
    list.push_back(std::move(record));
    // The reference is good only until the list changes again, so a caller has to be done with it
    // before then.
    return list.back();
}

// Takes a field from the stored record when the body does not carry it:
// the forms never send what only a data pack fills in.
template <class T, class F>
void keepUnlessSent(const SaveRequest& r, const char* key, T& record, const T& old, F T::*field) {
    // Looks at the body and not at the decoded value, which tells a field left out from one sent
    // empty: the first keeps the stored value, the second clears it.
    if (!json::hasField(r.body, key)) record.*field = old.*field;
}

// ---- the savers ----

struct DraftRequest {
    std::int64_t gstUnitId = 0;
    std::string financialYear, kind;
    json::Value payload;
    bool remove = false;
};

template <class V>
void describe(V& v, json::RecordOf<DraftRequest> auto& d) {
    v("gstUnitId", d.gstUnitId);
    v("financialYear", d.financialYear);
    v("kind", d.kind);
    v("payload", d.payload);
    // The JSON name is "delete", which C++ reserves, so the member has another name.
    v("delete", d.remove);
}

// A draft is found by its user, unit, year and kind together and not by an id, so saving again
// writes over the earlier one. User 4 saving a tally draft for unit 2 and 2025-26 twice leaves one
// draft, with the second payload. It does not go through put, so savedIDLocked stays 0.
Result<void> saveGSTEntryDraftLocked(SaveRequest& r) {
    DraftRequest d;
    if (auto read = decodeBody(r, d); !read) return read;
    // Trimmed and lower-cased before it is compared or stored, so "Manual " and "manual" reach the
    // same draft.
    const std::string kind = toLowerUnicode(trimSpace(d.kind));
    const std::string year(trimSpace(d.financialYear));
    if (d.gstUnitId == 0 || year.empty() || (kind != "manual" && kind != "tally"))
        return fail("GST company, financial year and draft type are required");
    if (!d.payload.is_null() && !d.payload.is_object()) return fail("Draft payload must be a JSON object");

    const std::int64_t userId = r.user.id;
    auto mine = [&](const GSTEntryDraft& g) {
        return g.userId == userId && g.gstUnitId == d.gstUnitId && g.financialYear == year && g.kind == kind;
    };
    auto& drafts = r.store.gstEntryDrafts.items;
    // Comes before the check that the unit exists, so the drafts of a deleted unit can still be
    // removed. Finding none to remove counts as success.
    if (d.remove) {
        std::erase_if(drafts, mine);
        return {};
    }
    if (!findByID(r.store.gstUnits, d.gstUnitId)) return fail("The draft's GST company does not exist");
    // The payload is kept as JSON and not decoded into fields, so it has a check of its own before
    // it enters the store.
    if (auto kept = json::checkKeptValue(d.payload, "Draft payload"); !kept) return kept;
    // Turns null into an empty object, so the stored payload is an object in either case.
    if (d.payload.is_null()) d.payload = json::Value::object();
    for (GSTEntryDraft& g : drafts) {
        if (mine(g)) {
            g.payload = std::move(d.payload);
            g.savedAt = r.time.iso;
            return {};
        }
    }
    GSTEntryDraft g;
    g.id = r.audit.nextID("gstEntryDraft");
    g.userId = userId;
    g.gstUnitId = d.gstUnitId;
    g.financialYear = year;
    g.kind = kind;
    g.payload = std::move(d.payload);
    g.savedAt = r.time.iso;
    r.store.gstEntryDrafts.push_back(std::move(g));
    return {};
}

// The name is the source of everything here: it gives the start and end dates, and it must differ
// from the other years' names after case folding. The year's own id is passed over in that
// comparison, so it can be saved again under its own name.
Result<void> saveFinancialYearLocked(SaveRequest& r) {
    FinancialYear y;
    if (auto read = decodeBody(r, y); !read) return read;
    y.name = std::string(trimSpace(y.name));
    auto span = financialYearDates(y.name);
    if (!span) return std::unexpected(span.error());
    const std::string folded = caseFoldKey(y.name);
    for (const FinancialYear& other : r.store.financialYears)
        if (other.id != y.id && caseFoldKey(other.name) == folded) return fail("This financial year already exists");

    // Whatever dates the body sent are written over, so they cannot disagree with the name.
    y.startDate = span->startDate;
    y.endDate = span->endDate;
    // Clears the flag everywhere first; put then stores this year with its own flag still set,
    // which leaves it the only default. A year saved without the flag leaves the others as they
    // are.
    if (y.defaultFY)
        for (FinancialYear& other : r.store.financialYears) other.defaultFY = false;
    y.updatedAt = r.time.iso;
    put(
        r, r.store.financialYears, std::move(y), "financialYear",
        [&](FinancialYear& n) {
            // A new year starts active whatever the body says; an edit stores the flag as sent.
            n.active = true;
            n.createdAt = r.time.iso;
        },
        [](FinancialYear& n, const FinancialYear& old) { n.createdAt = old.createdAt; });
    return {};
}

Result<void> saveGSTUnitLocked(SaveRequest& r) {
    GSTUnit u;
    if (auto read = decodeBody(r, u); !read) return read;
    u.legalName = std::string(trimSpace(u.legalName));
    // Trimmed before the length is tested, so blanks do not count towards the ten characters asked
    // for below.
    u.gstin = toUpperUnicode(trimSpace(u.gstin));
    u.pan = toUpperUnicode(trimSpace(u.pan));
    if (u.legalName.empty() || u.gstin.size() < 10) return fail("Legal name and valid GSTIN are required");
    if (u.registrationType.empty()) u.registrationType = "Regular";
    if (u.registrationStatus.empty()) u.registrationStatus = "Active";

    // Moves the default flag as financial years do. It already changes the store, so it has to
    // stay below the last check that can refuse the save.
    if (u.defaultGST)
        for (GSTUnit& other : r.store.gstUnits) other.defaultGST = false;
    u.updatedAt = r.time.iso;
    put(
        r, r.store.gstUnits, std::move(u), "gstUnit",
        [&](GSTUnit& n) {
            // Unit 3 becomes GST03; a code sent with the new unit is kept.
            if (n.code.empty()) n.code = "GST" + zeroPad(n.id, 2);
            if (n.letterPrefix.empty()) n.letterPrefix = "LTR";
            n.active = true;
            n.createdAt = r.time.iso;
        },
        [&](GSTUnit& n, const GSTUnit& old) {
            n.createdAt = old.createdAt;
            // Filled by the GST data pack; losing the certificate's name would
            // unlink the registration certificate.
            keepUnlessSent(r, "legacyGSTIN", n, old, &GSTUnit::legacyGSTIN);
            keepUnlessSent(r, "certificateAttachment", n, old, &GSTUnit::certificateAttachment);
            keepUnlessSent(r, "profileWarning", n, old, &GSTUnit::profileWarning);
        });
    return {};
}

Result<void> saveContractorLocked(SaveRequest& r) {
    Contractor c;
    if (auto read = decodeBody(r, c); !read) return read;
    if (c.gstUnitId == 0 || blank(c.name)) return fail("GST company and contractor name are required");

    c.updatedAt = r.time.iso;
    put(
        r, r.store.contractors, std::move(c), "contractor",
        [&](Contractor& n) {
            // Contractor 12 becomes CON0012, unless the body brought a code.
            if (n.code.empty()) n.code = "CON" + zeroPad(n.id, 4);
            n.active = true;
            n.createdAt = r.time.iso;
        },
        [](Contractor& n, const Contractor& old) { n.createdAt = old.createdAt; });
    return {};
}

// Goes the way of a contractor: check, stamp, put. The default code needs the number that put
// hands out, so it is made in the create step and could not be filled in earlier.
Result<void> saveDocumentFileLocked(SaveRequest& r) {
    DocumentFile f;
    if (auto read = decodeBody(r, f); !read) return read;
    if (f.gstUnitId == 0 || blank(f.fileName) || blank(f.head))
        return fail("GST company, file name and head are required");

    f.updatedAt = r.time.iso;
    put(
        r, r.store.documentFiles, std::move(f), "documentFile",
        [&](DocumentFile& n) {
            if (n.fileCode.empty()) n.fileCode = "FILE" + zeroPad(n.id, 4);
            n.active = true;
            n.createdAt = r.time.iso;
        },
        [](DocumentFile& n, const DocumentFile& old) { n.createdAt = old.createdAt; });
    return {};
}

// Files a letter under a unit and a document file; both ids must be given, though only the unit is
// looked up, and only for its prefix. The letter number is made once, when the letter is new.
Result<void> saveOfficeLetterLocked(SaveRequest& r) {
    OfficeLetter l;
    if (auto read = decodeBody(r, l); !read) return read;
    if (l.gstUnitId == 0 || l.documentFileId == 0 || l.letterDate.empty() || blank(l.subject))
        return fail("GST company, document file, date and subject are required");

    l.updatedAt = r.time.iso;
    put(
        r, r.store.letters, std::move(l), "officeLetter",
        [&](OfficeLetter& n) {
            // With the unit prefix HO, letter 42 saved in 2026 becomes HO/2026/00042. The year is
            // that of the save and not of letterDate, and the last part is the record's id, so it
            // runs on across units and years. LTR stands in when the unit is not found or has no
            // prefix.
            if (n.letterNo.empty()) {
                std::string prefix = "LTR";
                if (const GSTUnit* unit = findByID(r.store.gstUnits, n.gstUnitId); unit && !unit->letterPrefix.empty())
                    prefix = safePrefix(unit->letterPrefix, "LTR");
                n.letterNo = prefix + "/" + std::to_string(r.time.local.year) + "/" + zeroPad(n.id, 5);
            }
            if (n.status.empty()) n.status = "Sent / Pending Receipt";
            n.createdAt = r.time.iso;
        },
        [](OfficeLetter& n, const OfficeLetter& old) {
            // The letter and its receiving proof change only through the upload.
            n.createdAt = old.createdAt;
            n.attachment = old.attachment;
            n.receivingAttachment = old.receivingAttachment;
        });
    return {};
}

// There is one set of preferences for the whole store, so it has no id, no counter and no put: the
// new set takes the place of the old one.
Result<void> saveAuditPreferencesLocked(SaveRequest& r) {
    AuditPreferences p;
    if (auto read = decodeBody(r, p); !read) return read;
    p.configured = true;
    // Values out of range are pulled to the nearest limit and not refused: a tolerance of -5
    // becomes 0 and a window of 100 becomes 60. To withinCrossMonth a window of 0 means any later
    // month.
    p.gstAmountTolerance = std::clamp(p.gstAmountTolerance, 0.0, 10000.0);
    p.tdsAmountTolerance = std::clamp(p.tdsAmountTolerance, 0.0, 10000.0);
    p.gstCrossMonthWindow = std::clamp<std::int64_t>(p.gstCrossMonthWindow, 0, 60);
    r.store.preferences = p;
    return {};
}

// A total of exactly 0 is the sum of the other amounts, round-off included.
template <class Bill>
Result<void> fillTotal(Bill& b) {
    // 10000 taxable with 900 CGST, 900 SGST and 0.40 round-off gives 11800.40. A total other than
    // 0 is kept as sent, even when it differs from the sum.
    if (b.totalValue == 0) b.totalValue = b.taxableValue + b.igst + b.cgst + b.sgst + b.cess + b.roundOff;
    // The body's numbers were each found finite, but finite amounts can still add up past the
    // largest double.
    if (!std::isfinite(b.totalValue)) return fail(kBadNumber);
    return {};
}

// The GSTIN is normalised and the name and number trimmed before anything is checked, so an
// invoice number of blanks counts as missing. Match fields need no care here: the matching sets
// them when the handler commits.
Result<void> saveManualPurchaseBillLocked(SaveRequest& r) {
    ManualPurchaseBill b;
    if (auto read = decodeBody(r, b); !read) return read;
    b.vendorGSTIN = normalizeGSTIN(b.vendorGSTIN);
    b.vendorName = std::string(trimSpace(b.vendorName));
    b.invoiceNo = std::string(trimSpace(b.invoiceNo));
    if (b.gstUnitId == 0 || b.billMonth.empty() || b.invoiceNo.empty())
        return fail("GST company, bill month and invoice number are required");
    if (auto t = fillTotal(b); !t) return t;

    b.updatedAt = r.time.iso;
    const ManualPurchaseBill& saved = put(
        r, r.store.manualBills, std::move(b), "manualBill", [&](ManualPurchaseBill& n) { n.createdAt = r.time.iso; },
        [](ManualPurchaseBill& n, const ManualPurchaseBill& old) {
            // These three do not change through the form: what the body sends for them is written
            // over with the stored values.
            n.createdAt = old.createdAt;
            n.attachment = old.attachment;
            n.sourceBatchId = old.sourceBatchId;
        });
    // Reads from the saved record because b has been moved from by now. It runs after put, so a
    // refused bill adds no supplier.
    upsertSupplierInStore(r.audit, saved.gstUnitId, saved.vendorGSTIN, saved.vendorName, saved.billMonth, r.time.iso);
    return {};
}

// The Tally side of the register, saved in the same steps as a manual bill, with bookMonth in the
// place of billMonth. It differs in what an edit keeps: besides the attachment and batch, the
// fields a data pack filled in stay unless the body carries them.
Result<void> savePurchaseBillLocked(SaveRequest& r) {
    PurchaseBill b;
    if (auto read = decodeBody(r, b); !read) return read;
    b.vendorGSTIN = normalizeGSTIN(b.vendorGSTIN);
    b.vendorName = std::string(trimSpace(b.vendorName));
    b.invoiceNo = std::string(trimSpace(b.invoiceNo));
    if (b.gstUnitId == 0 || b.bookMonth.empty() || b.invoiceNo.empty())
        return fail("GST company, book month and invoice number are required");
    if (auto t = fillTotal(b); !t) return t;
    if (b.entrySource.empty()) b.entrySource = "Manual Tally Entry";

    b.updatedAt = r.time.iso;
    const PurchaseBill& saved = put(
        r, r.store.purchaseBills, std::move(b), "purchaseBill", [&](PurchaseBill& n) { n.createdAt = r.time.iso; },
        [&](PurchaseBill& n, const PurchaseBill& old) {
            n.createdAt = old.createdAt;
            n.attachment = old.attachment;
            n.sourceBatchId = old.sourceBatchId;
            // What a GST data pack read from the source; the pack verdict
            // drives the matching, so an edit through the form keeps it.
            keepUnlessSent(r, "sourcePage", n, old, &PurchaseBill::sourcePage);
            keepUnlessSent(r, "sourceOwnGSTIN", n, old, &PurchaseBill::sourceOwnGSTIN);
            keepUnlessSent(r, "analysisStatus", n, old, &PurchaseBill::analysisStatus);
            keepUnlessSent(r, "analysisPortalInvoice", n, old, &PurchaseBill::analysisPortalInvoice);
            keepUnlessSent(r, "analysisPortalDate", n, old, &PurchaseBill::analysisPortalDate);
            keepUnlessSent(r, "analysisPortalMonth", n, old, &PurchaseBill::analysisPortalMonth);
        });
    upsertSupplierInStore(r.audit, saved.gstUnitId, saved.vendorGSTIN, saved.vendorName, saved.bookMonth, r.time.iso);
    return {};
}

// The edit step for kinds where the sent record replaces the stored one entirely, keeping nothing
// of it.
template <class T>
void replaceWhole(T&, const T&) {}

// The create step for kinds whose new records need no defaults.
template <class T>
void asSent(T&) {}

Result<void> saveTDSDeductionLocked(SaveRequest& r) {
    TDSDeduction d;
    if (auto read = decodeBody(r, d); !read) return read;
    if (d.gstUnitId == 0 || d.month.empty() || d.deducteeName.empty())
        return fail("GST company, month and deductee are required");
    // 50000 at a rate of 10 gives 5000. An amount other than 0 stands as sent, whatever the rate
    // would give.
    if (d.tdsAmount == 0 && d.baseAmount != 0) d.tdsAmount = d.baseAmount * d.rate / 100;
    if (!std::isfinite(d.tdsAmount)) return fail(kBadNumber);
    put(r, r.store.tdsDeductions, std::move(d), "tdsDeduction", asSent<TDSDeduction>, replaceWhole<TDSDeduction>);
    return {};
}

Result<void> saveTDSDepositLocked(SaveRequest& r) {
    TDSDeposit d;
    if (auto read = decodeBody(r, d); !read) return read;
    // Written as a negated comparison, so a NaN would be turned away too; amount <= 0 would let it
    // by.
    if (d.gstUnitId == 0 || d.month.empty() || !(d.amount > 0))
        return fail("GST company, month and deposit amount are required");
    // The receipt stays with the deposit on an edit, whatever the body holds for it.
    put(r, r.store.tdsDeposits, std::move(d), "tdsDeposit", asSent<TDSDeposit>,
        [](TDSDeposit& n, const TDSDeposit& old) { n.receiptAttachment = old.receiptAttachment; });
    return {};
}

Result<void> saveTDSReceivableLocked(SaveRequest& r) {
    TDSReceivable t;
    if (auto read = decodeBody(r, t); !read) return read;
    if (t.gstUnitId == 0 || t.deductorName.empty() || !(t.tdsAmount > 0))
        return fail("GST company, deductor and TDS amount are required");
    // A related bill number decides the status over anything sent. Without one, a status from the
    // body is kept and only an empty one is filled in.
    if (!t.relatedBillNo.empty())
        t.mappingStatus = "Mapped";
    else if (t.mappingStatus.empty())
        t.mappingStatus = "Bill Mapping Pending";
    put(r, r.store.tdsReceivables, std::move(t), "tdsReceivable", asSent<TDSReceivable>, replaceWhole<TDSReceivable>);
    return {};
}

Result<void> saveLeaveLocked(SaveRequest& r) {
    LeaveRecord l;
    if (auto read = decodeBody(r, l); !read) return read;
    if (l.employeeId == 0 || l.fromDate.empty() || l.toDate.empty()) return fail("Employee and leave dates are required");
    // Both end days count, so 1 to 3 May is 3 days. A positive figure stands as sent, which lets a
    // half day be entered as 0.5.
    if (l.days <= 0) l.days = dateDays(l.fromDate, l.toDate);

    // Signs a leave with the user making this save and the local date, so the approver comes from
    // the sign-in and not from the body.
    auto approve = [&](LeaveRecord& n) {
        n.approvedBy = r.user.fullName;
        n.approvedOn = r.time.today();
    };
    l.updatedAt = r.time.iso;
    put(
        r, r.store.leaves, std::move(l), "leave",
        [&](LeaveRecord& n) {
            if (n.status.empty()) n.status = "Pending";
            if (n.status == "Approved") approve(n);
            n.createdAt = r.time.iso;
        },
        [&](LeaveRecord& n, const LeaveRecord& old) {
            n.createdAt = old.createdAt;
            // Only the step into Approved signs the leave. Saving an approved leave again keeps
            // the first approver and date, so a later correction by someone else does not put
            // their name on it.
            if (n.status == "Approved" && old.status != "Approved") {
                approve(n);
            } else if (n.status == "Approved") {
                n.approvedBy = old.approvedBy;
                n.approvedOn = old.approvedOn;
            }
        });
    return {};
}

// Stores a company's bank account. Transactions name it through bankAccountId, so an edit keeps
// the id and with it the link.
Result<void> saveBankAccountLocked(SaveRequest& r) {
    BankAccount a;
    if (auto read = decodeBody(r, a); !read) return read;
    if (a.gstUnitId == 0 || a.bankName.empty() || a.accountNo.empty())
        return fail("GST company, bank and account number are required");
    a.updatedAt = r.time.iso;
    put(
        r, r.store.bankAccounts, std::move(a), "bankAccount",
        [&](BankAccount& n) {
            n.active = true;
            n.createdAt = r.time.iso;
        },
        [](BankAccount& n, const BankAccount& old) { n.createdAt = old.createdAt; });
    return {};
}

Result<void> saveBankTxnLocked(SaveRequest& r) {
    BankTransaction t;
    if (auto read = decodeBody(r, t); !read) return read;
    if (t.bankAccountId == 0 || t.txnDate.empty()) return fail("Bank account and transaction date are required");
    // A date of 2026-05-14 gives the month 2026-05. A month sent with the transaction is kept, and
    // a date of fewer than seven characters leaves it empty.
    if (t.month.empty() && t.txnDate.size() > 6) t.month = std::string(cutUTF8(t.txnDate, 7));
    if (t.verificationStatus.empty()) t.verificationStatus = "Pending";
    // The page sends the stored record with its edits.
    put(r, r.store.bankTransactions, std::move(t), "bankTxn", asSent<BankTransaction>, replaceWhole<BankTransaction>);
    return {};
}

// The names are the last part of the save path. Apart from gst-drafts and preferences, each must
// be spelled as in withKindList too, or the save would be checked against an empty stored record.
constexpr std::pair<std::string_view, AuditSaver> kSavers[] = {
    {"gst-drafts", saveGSTEntryDraftLocked},
    {"financial-years", saveFinancialYearLocked},
    {"gst-units", saveGSTUnitLocked},
    {"contractors", saveContractorLocked},
    {"document-files", saveDocumentFileLocked},
    {"letters", saveOfficeLetterLocked},
    {"preferences", saveAuditPreferencesLocked},
    {"manual-bills", saveManualPurchaseBillLocked},
    {"purchase-bills", savePurchaseBillLocked},
    {"tds-deductions", saveTDSDeductionLocked},
    {"tds-deposits", saveTDSDepositLocked},
    {"tds-receivables", saveTDSReceivableLocked},
    {"leaves", saveLeaveLocked},
    {"bank-accounts", saveBankAccountLocked},
    {"bank-transactions", saveBankTxnLocked},
};

// A null result is how the save handler learns that a kind cannot be saved, as with gstr2b, which
// has a list but no saver.
AuditSaver findAuditSaver(std::string_view kind) {
    for (const auto& [name, saver] : kSavers)
        if (name == kind) return saver;
    return nullptr;
}

// Calls `f` with the list of a kind's records; nullopt for a kind that
// keeps no list of its own.
template <class F>
auto withKindList(AuditStore& s, std::string_view kind, F f) -> std::optional<decltype(f(s.gstUnits))> {
    // The return type is taken from calling f on gstUnits, so f has to give a matching type for
    // every other list as well; a generic lambda with one plain result does.
    if (kind == "gst-units") return f(s.gstUnits);
    if (kind == "contractors") return f(s.contractors);
    if (kind == "document-files") return f(s.documentFiles);
    if (kind == "letters") return f(s.letters);
    if (kind == "manual-bills") return f(s.manualBills);
    if (kind == "purchase-bills") return f(s.purchaseBills);
    if (kind == "gstr2b") return f(s.gstr2bEntries);
    if (kind == "tds-deductions") return f(s.tdsDeductions);
    if (kind == "tds-deposits") return f(s.tdsDeposits);
    if (kind == "tds-receivables") return f(s.tdsReceivables);
    if (kind == "leaves") return f(s.leaves);
    if (kind == "bank-accounts") return f(s.bankAccounts);
    if (kind == "bank-transactions") return f(s.bankTransactions);
    if (kind == "financial-years") return f(s.financialYears);
    return std::nullopt;
}

// Removes the records of a kind with this id: nullopt for a kind that has
// no delete, else whether anything went.
std::optional<bool> removeRecords(AuditStore& s, std::string_view kind, std::int64_t id) {
    // Financial years are kept while anything may name them.
    if (kind == "financial-years") return std::nullopt;
    return withKindList(s, kind, [id](auto& list) {
        // 0 never names a stored record.
        return id != 0 && removeByID(list, id, [](const auto& r) { return r.id; });
    });
}

// Ends a delete: the lock goes to the audit store's own commit, and a write that fails is answered
// with a 500 in place of the OK.
void commit(AuditManager& audit, std::unique_lock<std::shared_mutex>& lock, http::Response& res) {
    if (auto w = audit.commit(lock); !w) return http::writeError(res, 500, w.error().message);
    http::writeOK(res);
}

}  // namespace

// Both ends count: 2026-05-01 to 2026-05-03 gives 2 + 1 = 3, and a day to itself gives 1. A date
// that cannot be read, or an end before the start, gives 0.
double dateDays(std::string_view from, std::string_view to) {
    auto a = parseISODate(from), b = parseISODate(to);
    if (!a || !b) return 0;
    std::int64_t days = daysFromCivil(b->year, b->month, b->day) - daysFromCivil(a->year, a->month, a->day);
    return days < 0 ? 0 : static_cast<double>(days + 1);
}

// The steps from the lock to the commit depend on their order: find the saver, compare the shown
// record with the stored one, save, then commit. Each refusal before the commit returns early, and
// as savers check before they change, the store is then as it was.
void handleAuditSave(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    constexpr std::string_view kPrefix = "/api/audit/save/";
    std::string_view kind = req.path();
    kind.remove_prefix(std::min(kind.size(), kPrefix.size()));
    // Rights first, for kinds that do not exist too.
    if (kind == "leaves" ? !leaveRole(user) : !accountsRole(user))
        return http::writeError(res, 403, kWriteRefusal);
    // Read off the network before the lock, so a slow sender holds up no one.
    json::Value body;
    // The outcome is kept and looked at only after the kind, so an unknown kind is answered with
    // 404 even when its body cannot be read.
    auto read = http::readJSON(req, body);

    std::unique_lock lock(audit.mu);
    AuditSaver saver = findAuditSaver(kind);
    if (!saver) return http::writeError(res, 404, "Unknown audit module");
    if (!read) return http::writeError(res, 400, read.error().message);
    const ShownRecord shown = shownRecordOf(body);
    // Drafts and preferences have no list in withKindList, so for them an empty StoredRecord goes
    // into the check.
    const StoredRecord stored =
        withKindList(audit.data, kind, [&](const auto& list) { return storedRecord(list, shown.id); })
            .value_or(StoredRecord{});
    // Has to run before the saver, which would write over the stored record this compares with.
    auto edit = audit.recordChanges.check(kind, shown, stored, user);
    if (!edit) return writeSaveConflict(res, edit.error());
    SaveRequest r{audit, audit.data, body, user, {}};
    // Cleared so that a saver that does not go through put leaves 0 behind and not the id of an
    // earlier save.
    audit.savedIDLocked = 0;
    if (auto s = saver(r); !s) return http::writeError(res, 400, s.error().message);
    // Reached only when the saver has accepted the record, and placed before the reply is written
    // because it is given res.
    edit->stored(res);
    if (saver == saveGSTEntryDraftLocked) {
        // A draft moves no match, so the matching is not run; what is
        // answered as saved is on disk, and drafts typed at once share a
        // write.
        if (auto w = audit.save(lock); !w) return http::writeError(res, 500, w.error().message);
        return http::writeOK(res);
    }
    // A bill goes back as the matching left it: the GST workspace shows it
    // from the reply.
    std::optional<Result<std::string>> saved;
    // Copied while the lock is held: the field is shared, and the next save sets it anew.
    const std::int64_t savedID = audit.savedIDLocked;
    auto bill = [&](auto& list) {
        // The bill is looked up afresh by its id and encoded to text on the spot, so the reply
        // later needs nothing from the store.
        if (const auto* b = findByID(list, savedID)) saved = http::encodeSaved(*b);
    };
    // Handed to the commit to run after the matching; encoding any earlier would send the match
    // fields as they came in the body. Kinds other than the two bill lists leave saved empty.
    auto matched = [&] {
        if (savedID == 0) return;
        if (kind == "purchase-bills") bill(audit.data.purchaseBills);
        if (kind == "manual-bills") bill(audit.data.manualBills);
    };
    // A failed write is answered before saved is looked at, so a bill is never sent back as stored
    // when it was not written.
    if (auto w = audit.commit(lock, matched); !w) return http::writeError(res, 500, w.error().message);
    if (saved) return http::writeEncoded(res, 200, std::move(*saved));
    http::writeOK(res);
}

void handleAuditDelete(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    const auto parts = http::splitKindAndID(req.path(), "/api/audit/delete/");
    if (!parts) return http::writeError(res, 400, "Invalid request");
    const auto [kind, idText] = *parts;
    if (kind == "leaves" ? !leaveRole(user) : !accountsRole(user))
        return http::writeError(res, 403, kWriteRefusal);
    // Text that is not a number becomes 0, which removeRecords takes as naming no record, so it
    // ends in a 404 and not a 400.
    const std::int64_t id = parseInt(idText).value_or(0);

    std::unique_lock lock(audit.mu);
    auto removed = removeRecords(audit.data, kind, id);
    // Covers both a kind that has no delete and an id that is not there. Nothing was removed in
    // either case, so there is nothing to commit.
    if (!removed || !*removed) return http::writeError(res, 404, "Record not found");
    // Noted under the same lock as the removal, so no other save can come between the two.
    audit.recordChanges.deleted(kind, id, user);
    commit(audit, lock, res);
}

}  // namespace qmk
