// The records of the audit store, with their file form. Keys are written in
// the order the store file has always held them, every key of every record
// (none is left out when empty). A default-made record holds zero values,
// as a record read from a file that lacks a key does.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace qmk {

// A GST registration of the business; the pages call it a GST company.
struct GSTUnit {
    // Other records point to a unit by this number in their gstUnitId. It is 0 in a record not yet
    // numbered.
    std::int64_t id = 0;
    // A GSTIN holds the state code in its first two characters and the PAN in the next ten, so
    // gstin, pan and stateCode overlap. They are separate strings: code that changes one has to
    // see to the others.
    std::string code, legalName, tradeName, gstin, pan, state, stateCode, address;
    std::string registrationType, registrationStatus, effectiveFrom, effectiveTo;
    bool defaultGST = false;
    std::string letterPrefix;
    bool active = false;
    // Times and dates are held as text throughout these records, so one that was not set is an
    // empty string, which has to be tested for before it is parsed.
    std::string createdAt, updatedAt;
    // Filled only by the GST data pack.
    std::string legacyGSTIN, certificateAttachment, profileWarning;
};

// Hands v each key with a reference to its field; the other describe templates work the same way.
// The string is the name in the store file: a member can be renamed freely, but a changed string
// makes files already written read as lacking that key. A new field needs a member with a zero
// value and a line here, or it is not part of the file form.
template <class V>
void describe(V& v, json::RecordOf<GSTUnit> auto& u) {
    v("id", u.id);
    v("code", u.code);
    v("legalName", u.legalName);
    v("tradeName", u.tradeName);
    v("gstin", u.gstin);
    v("pan", u.pan);
    v("state", u.state);
    v("stateCode", u.stateCode);
    v("address", u.address);
    v("registrationType", u.registrationType);
    v("registrationStatus", u.registrationStatus);
    v("effectiveFrom", u.effectiveFrom);
    v("effectiveTo", u.effectiveTo);
    v("defaultGST", u.defaultGST);
    v("letterPrefix", u.letterPrefix);
    v("active", u.active);
    v("createdAt", u.createdAt);
    v("updatedAt", u.updatedAt);
    v("legacyGSTIN", u.legacyGSTIN);
    v("certificateAttachment", u.certificateAttachment);
    v("profileWarning", u.profileWarning);
}

// A contractor belongs to one unit through gstUnitId, so one who works for two units takes two
// records, each with its own id.
struct Contractor {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    std::string name, code, contactPerson, phone, email, address, workType;
    bool active = false;
    std::string createdAt, updatedAt;
};

// Keys such as "code" and "active" occur in several record types without clashing, since each
// record names only its own fields.
template <class V>
void describe(V& v, json::RecordOf<Contractor> auto& c) {
    v("id", c.id);
    v("gstUnitId", c.gstUnitId);
    v("name", c.name);
    v("code", c.code);
    v("contactPerson", c.contactPerson);
    v("phone", c.phone);
    v("email", c.email);
    v("address", c.address);
    v("workType", c.workType);
    v("active", c.active);
    v("createdAt", c.createdAt);
    v("updatedAt", c.updatedAt);
}

// A named correspondence file of a unit, optionally of one contractor.
struct DocumentFile {
    // Letters are put under this record by their documentFileId. It holds no upload itself, so
    // fileName is a title and not a path.
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    std::int64_t contractorId = 0;  // 0: not linked
    std::string fileName, head, fileCode, description;
    bool active = false;
    std::string createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<DocumentFile> auto& f) {
    v("id", f.id);
    v("gstUnitId", f.gstUnitId);
    v("contractorId", f.contractorId);
    v("fileName", f.fileName);
    v("head", f.head);
    v("fileCode", f.fileCode);
    v("description", f.description);
    v("active", f.active);
    v("createdAt", f.createdAt);
    v("updatedAt", f.updatedAt);
}

// One entry of the letter dispatch and receiving register.
struct OfficeLetter {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    std::int64_t contractorId = 0;  // 0: general
    // The letter keeps its own unit and contractor beside this link, and the file has both as
    // well. Changing them on the file does not by itself change them on its letters.
    std::int64_t documentFileId = 0;
    std::string letterNo, letterDate, direction, category, head, subject, senderReceiver, address;
    std::string deliveryMode, sentDetails, deliveredBy, receivingPerson, receivingDate, receivingDetails;
    std::string acknowledgementNo, status, followUpDate, notes;
    std::string attachment, receivingAttachment;  // stored file names
    std::string createdAt, updatedAt;
};

// Both attachment keys carry only names; the contents of the uploads are not part of the store
// file.
template <class V>
void describe(V& v, json::RecordOf<OfficeLetter> auto& l) {
    v("id", l.id);
    v("gstUnitId", l.gstUnitId);
    v("contractorId", l.contractorId);
    v("documentFileId", l.documentFileId);
    v("letterNo", l.letterNo);
    v("letterDate", l.letterDate);
    v("direction", l.direction);
    v("category", l.category);
    v("head", l.head);
    v("subject", l.subject);
    v("senderReceiver", l.senderReceiver);
    v("address", l.address);
    v("deliveryMode", l.deliveryMode);
    v("sentDetails", l.sentDetails);
    v("deliveredBy", l.deliveredBy);
    v("receivingPerson", l.receivingPerson);
    v("receivingDate", l.receivingDate);
    v("receivingDetails", l.receivingDetails);
    v("acknowledgementNo", l.acknowledgementNo);
    v("status", l.status);
    v("followUpDate", l.followUpDate);
    v("notes", l.notes);
    v("attachment", l.attachment);
    v("receivingAttachment", l.receivingAttachment);
    v("createdAt", l.createdAt);
    v("updatedAt", l.updatedAt);
}

// One statement import.
struct ImportBatch {
    // Records made by an import keep this number in their sourceBatchId, which is what traces a
    // line back to the statement it came from.
    std::int64_t id = 0;
    std::string kind;
    std::int64_t gstUnitId = 0;
    // Bank lines hang on an account and carry no unit of their own (see BankTransaction), so a
    // batch has room for both links. One that is not set is 0.
    std::int64_t accountId = 0;
    std::string month, fileName, storedFile;
    std::int64_t rows = 0;
    std::string importedBy, importedAt, notes;
};

template <class V>
void describe(V& v, json::RecordOf<ImportBatch> auto& b) {
    v("id", b.id);
    v("kind", b.kind);
    v("gstUnitId", b.gstUnitId);
    v("accountId", b.accountId);
    v("month", b.month);
    v("fileName", b.fileName);
    v("storedFile", b.storedFile);
    v("rows", b.rows);
    v("importedBy", b.importedBy);
    v("importedAt", b.importedAt);
    v("notes", b.notes);
}

// A supplier of one unit, kept from the bills and GSTR-2B lines.
struct GSTSupplier {
    std::int64_t id = 0;
    // The supplier list is kept per unit: the same GSTIN bought from by units 1 and 2 makes two
    // records, and a search by GSTIN alone can find the wrong one.
    std::int64_t gstUnitId = 0;
    // The GSTIN identifies the supplier when there is one; the name, letter case ignored, does so
    // only when the GSTIN is empty (see SupplierIndex::upsert). A supplier with a GSTIN may
    // therefore be renamed by a later bill.
    std::string gstin, name, state, lastUsedMonth, lastUsedAt, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<GSTSupplier> auto& s) {
    v("id", s.id);
    v("gstUnitId", s.gstUnitId);
    v("gstin", s.gstin);
    v("name", s.name);
    v("state", s.state);
    v("lastUsedMonth", s.lastUsedMonth);
    v("lastUsedAt", s.lastUsedAt);
    v("createdAt", s.createdAt);
    v("updatedAt", s.updatedAt);
}

// The name fixes the span: "2026-27" runs from 1 April 2026 to 31 March 2027. Code that changes
// the name must set both dates again through financialYearDates.
struct FinancialYear {
    std::int64_t id = 0;
    std::string name;                // YYYY-YY
    std::string startDate, endDate;  // always derived from the name
    // Separate from active: a year can carry this flag and yet be inactive. ensureFinancialYears
    // makes the current year default when no active year is.
    bool defaultFY = false;
    bool active = false;
    std::string createdAt, updatedAt;
};

// The dates are written although they follow from the name; when a file lacks them,
// ensureFinancialYears fills them in.
template <class V>
void describe(V& v, json::RecordOf<FinancialYear> auto& y) {
    v("id", y.id);
    v("name", y.name);
    v("startDate", y.startDate);
    v("endDate", y.endDate);
    v("defaultFY", y.defaultFY);
    v("active", y.active);
    v("createdAt", y.createdAt);
    v("updatedAt", y.updatedAt);
}

// The server's copy of a bill entry form not yet saved; the payload is the
// form as the browser captured it, kept untouched.
struct GSTEntryDraft {
    std::int64_t id = 0;
    // Decides whose state reply carries the draft, since draft texts are published for each user
    // (see AuditManager::draftTexts).
    std::int64_t userId = 0;
    std::int64_t gstUnitId = 0;
    std::string financialYear;
    std::string kind;  // "manual" or "tally"
    // Kept as a JSON value and not as a typed bill, so that a half-filled form can be stored. Code
    // that reads it cannot count on a field being there or having the expected type.
    json::Value payload;
    std::string savedAt;
};

template <class V>
void describe(V& v, json::RecordOf<GSTEntryDraft> auto& d) {
    v("id", d.id);
    v("userId", d.userId);
    v("gstUnitId", d.gstUnitId);
    v("financialYear", d.financialYear);
    v("kind", d.kind);
    v("payload", d.payload);
    v("savedAt", d.savedAt);
}

// The matching settings. `configured` is false only in a store written
// before preferences existed (or one that lacks them): such a store gets
// the defaults at the next start.
struct AuditPreferences {
    // The flag is needed because zeros are valid settings: a tolerance of 0 or a window of 0
    // cannot be told from a missing value by looking at the number.
    bool configured = false;
    double gstAmountTolerance = 0;   // rupees, 0..10000
    // Because 0 lifts the limit, going from 1 to 0 widens the search instead of narrowing it. Test
    // for 0 before comparing a distance in months with this value.
    std::int64_t gstCrossMonthWindow = 0;  // months, 0..60; 0: no limit
    bool enableProbableMatches = false;
    bool requireManualBill = false;
    double tdsAmountTolerance = 0;   // rupees, 0..10000
};

// When a file has no preferences, the record keeps its zero values, configured among them, and
// that is what marks the store as needing the defaults.
template <class V>
void describe(V& v, json::RecordOf<AuditPreferences> auto& p) {
    v("configured", p.configured);
    v("gstAmountTolerance", p.gstAmountTolerance);
    v("gstCrossMonthWindow", p.gstCrossMonthWindow);
    v("enableProbableMatches", p.enableProbableMatches);
    v("requireManualBill", p.requireManualBill);
    v("tdsAmountTolerance", p.tdsAmountTolerance);
}

// Not the same as a default-made AuditPreferences, which is all zeros with configured false. Use
// this function where working settings are wanted.
AuditPreferences defaultAuditPreferences();

// A physical bill as received.
struct ManualPurchaseBill {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    // billMonth is held apart from invoiceDate, so an invoice dated in March can be entered under
    // April. PurchaseBill has bookMonth and GSTR2BEntry has returnMonth in the same role, and the
    // three can differ for one invoice.
    std::string billMonth, vendorGSTIN, vendorName, invoiceNo, invoiceDate;
    // The total is stored, not computed. A taxable value of 1000 with cgst 90 and sgst 90 comes to
    // 1180, and code that changes a part has to set totalValue too. Amounts are rupees in binary
    // floating point, so compare them within a tolerance and not with ==.
    double taxableValue = 0, igst = 0, cgst = 0, sgst = 0, cess = 0, roundOff = 0, totalValue = 0;
    std::string receivedDate, receivedBy, attachment;
    std::int64_t sourceBatchId = 0;
    // Match fields, rewritten by every reconciliation.
    std::string tallyMatchStatus;
    // Holds the id of a PurchaseBill; PurchaseBill::matchedManualId is the link in the other
    // direction. A value set here by hand lasts only until the next matching.
    std::int64_t matchedPurchaseId = 0;
    double tallyDifference = 0;
    std::string gstr2bStatus;
    std::int64_t matched2BId = 0;
    // The month is stored beside the id, so a reader can show it without looking the GSTR-2B line
    // up. Treat the two as a pair: one without the other misleads.
    std::string matched2BMonth;
    double gstr2bDifference = 0;
    std::string notes, createdAt, updatedAt;
};

// The match fields are saved with the bill. AuditManager::commit brings the matching up to date
// before it writes, so a save made through it holds results that fit the bills saved with them.
template <class V>
void describe(V& v, json::RecordOf<ManualPurchaseBill> auto& b) {
    v("id", b.id);
    v("gstUnitId", b.gstUnitId);
    v("billMonth", b.billMonth);
    v("vendorGSTIN", b.vendorGSTIN);
    v("vendorName", b.vendorName);
    v("invoiceNo", b.invoiceNo);
    v("invoiceDate", b.invoiceDate);
    v("taxableValue", b.taxableValue);
    v("igst", b.igst);
    v("cgst", b.cgst);
    v("sgst", b.sgst);
    v("cess", b.cess);
    v("roundOff", b.roundOff);
    v("totalValue", b.totalValue);
    v("receivedDate", b.receivedDate);
    v("receivedBy", b.receivedBy);
    v("attachment", b.attachment);
    v("sourceBatchId", b.sourceBatchId);
    v("tallyMatchStatus", b.tallyMatchStatus);
    v("matchedPurchaseId", b.matchedPurchaseId);
    v("tallyDifference", b.tallyDifference);
    v("gstr2bStatus", b.gstr2bStatus);
    v("matched2BId", b.matched2BId);
    v("matched2BMonth", b.matched2BMonth);
    v("gstr2bDifference", b.gstr2bDifference);
    v("notes", b.notes);
    v("createdAt", b.createdAt);
    v("updatedAt", b.updatedAt);
}

// A line of the Tally purchase register.
struct PurchaseBill {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    std::string bookMonth, vendorGSTIN, vendorName, invoiceNo, invoiceDate;
    // Has the same parts as ManualPurchaseBill, so the two can be compared amount by amount.
    double taxableValue = 0, igst = 0, cgst = 0, sgst = 0, cess = 0, roundOff = 0, totalValue = 0;
    std::string voucherNo, entrySource;
    std::int64_t sourceBatchId = 0;
    // Match fields, rewritten by every reconciliation.
    std::string manualMatchStatus;
    // A register line has two separate matches. The fields with "manual" in their names concern
    // the physical bill.
    std::int64_t matchedManualId = 0;
    double manualDifference = 0;
    std::string matchStatus;
    // This id and the unprefixed matchStatus, matchedMonth and difference concern the GSTR-2B
    // line. Mixing them up with the manual ones gives a wrong status without any error.
    std::int64_t matched2BId = 0;
    std::string matchedMonth;
    double difference = 0;
    std::string attachment;
    // Carried in from a GST data pack.
    std::int64_t sourcePage = 0;
    // The analysis fields are findings brought in with the pack, not results of the matching here;
    // they may disagree with matchStatus and matchedMonth.
    std::string sourceOwnGSTIN, analysisStatus, analysisPortalInvoice, analysisPortalDate, analysisPortalMonth;
    std::string notes, createdAt, updatedAt;
};

// "matchStatus" and "difference" are also keys of a GSTR-2B line, where they describe the match
// seen from the other side.
template <class V>
void describe(V& v, json::RecordOf<PurchaseBill> auto& b) {
    v("id", b.id);
    v("gstUnitId", b.gstUnitId);
    v("bookMonth", b.bookMonth);
    v("vendorGSTIN", b.vendorGSTIN);
    v("vendorName", b.vendorName);
    v("invoiceNo", b.invoiceNo);
    v("invoiceDate", b.invoiceDate);
    v("taxableValue", b.taxableValue);
    v("igst", b.igst);
    v("cgst", b.cgst);
    v("sgst", b.sgst);
    v("cess", b.cess);
    v("roundOff", b.roundOff);
    v("totalValue", b.totalValue);
    v("voucherNo", b.voucherNo);
    v("entrySource", b.entrySource);
    v("sourceBatchId", b.sourceBatchId);
    v("manualMatchStatus", b.manualMatchStatus);
    v("matchedManualId", b.matchedManualId);
    v("manualDifference", b.manualDifference);
    v("matchStatus", b.matchStatus);
    v("matched2BId", b.matched2BId);
    v("matchedMonth", b.matchedMonth);
    v("difference", b.difference);
    v("attachment", b.attachment);
    v("sourcePage", b.sourcePage);
    v("sourceOwnGSTIN", b.sourceOwnGSTIN);
    v("analysisStatus", b.analysisStatus);
    v("analysisPortalInvoice", b.analysisPortalInvoice);
    v("analysisPortalDate", b.analysisPortalDate);
    v("analysisPortalMonth", b.analysisPortalMonth);
    v("notes", b.notes);
    v("createdAt", b.createdAt);
    v("updatedAt", b.updatedAt);
}

// A supplier invoice as the GSTR-2B statement shows it; made only by
// imports.
struct GSTR2BEntry {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    std::string returnMonth, vendorGSTIN, vendorName, invoiceNo, invoiceDate;
    // There is no roundOff here. A bill whose parts come to 1180.40 and are rounded to 1180 in the
    // books can differ by 0.40 from its line in the statement, though both are right.
    double taxableValue = 0, igst = 0, cgst = 0, sgst = 0, cess = 0, totalValue = 0;
    // Since lines come only from imports, they have no createdAt or updatedAt; the batch tells
    // when and by whom they were brought in.
    std::int64_t sourceBatchId = 0;
    std::string matchStatus;
    // Links to the purchase register only. A physical bill points here through its matched2BId, so
    // finding it from this side takes a search of the manual bills.
    std::int64_t matchedPurchaseId = 0;
    double difference = 0;
};

template <class V>
void describe(V& v, json::RecordOf<GSTR2BEntry> auto& e) {
    v("id", e.id);
    v("gstUnitId", e.gstUnitId);
    v("returnMonth", e.returnMonth);
    v("vendorGSTIN", e.vendorGSTIN);
    v("vendorName", e.vendorName);
    v("invoiceNo", e.invoiceNo);
    v("invoiceDate", e.invoiceDate);
    v("taxableValue", e.taxableValue);
    v("igst", e.igst);
    v("cgst", e.cgst);
    v("sgst", e.sgst);
    v("cess", e.cess);
    v("totalValue", e.totalValue);
    v("sourceBatchId", e.sourceBatchId);
    v("matchStatus", e.matchStatus);
    v("matchedPurchaseId", e.matchedPurchaseId);
    v("difference", e.difference);
}

// TDS deducted by the company.
struct TDSDeduction {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    // Unit, month and section make up the key that joins a deduction to its deposit (see tdsKey).
    // The section is normalised inside the key, but the month goes in as stored, so both sides
    // must write it alike, as "2026-04".
    std::string month, deducteeName, pan, section, billNo, billDate;
    double baseAmount = 0;
    // A rate of 2 on a base of 50000 gives 1000, so divide by 100 when computing. tdsAmount is
    // stored on its own and does not follow a change of rate or base.
    double rate = 0;  // percent
    double tdsAmount = 0;
    std::string voucherNo, depositStatus;
    // Several deductions can name the same deposit, as one challan may cover many deductees.
    std::int64_t matchedDepositId = 0;
    std::int64_t sourceBatchId = 0;
    std::string notes;
};

template <class V>
void describe(V& v, json::RecordOf<TDSDeduction> auto& d) {
    v("id", d.id);
    v("gstUnitId", d.gstUnitId);
    v("month", d.month);
    v("deducteeName", d.deducteeName);
    v("pan", d.pan);
    v("section", d.section);
    v("billNo", d.billNo);
    v("billDate", d.billDate);
    v("baseAmount", d.baseAmount);
    v("rate", d.rate);
    v("tdsAmount", d.tdsAmount);
    v("voucherNo", d.voucherNo);
    v("depositStatus", d.depositStatus);
    v("matchedDepositId", d.matchedDepositId);
    v("sourceBatchId", d.sourceBatchId);
    v("notes", d.notes);
}

// A TDS challan paid.
struct TDSDeposit {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    // month is part of the joining key and depositDate is separate. Tax deducted in April and paid
    // in May has to carry April as its month to meet its deductions.
    std::string month, section, challanNo, bsrCode, depositDate;
    double amount = 0;
    std::string receiptNo, receiptAttachment, matchStatus;
    // The deposit holds one status and one difference but no ids of deductions; to list what it
    // covers, look for its id in their matchedDepositId.
    double difference = 0;
    std::int64_t sourceBatchId = 0;
    std::string notes;
};

template <class V>
void describe(V& v, json::RecordOf<TDSDeposit> auto& d) {
    v("id", d.id);
    v("gstUnitId", d.gstUnitId);
    v("month", d.month);
    v("section", d.section);
    v("challanNo", d.challanNo);
    v("bsrCode", d.bsrCode);
    v("depositDate", d.depositDate);
    v("amount", d.amount);
    v("receiptNo", d.receiptNo);
    v("receiptAttachment", d.receiptAttachment);
    v("matchStatus", d.matchStatus);
    v("difference", d.difference);
    v("sourceBatchId", d.sourceBatchId);
    v("notes", d.notes);
}

// TDS deducted from the company by a customer (Form 26AS).
struct TDSReceivable {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    // Placed by financial year and quarter instead of by month, so tdsKey does not apply to these
    // records. tan is the number of the party that deducted the tax.
    std::string financialYear, quarter, deductorName, tan, pan, section, transactionDate;
    double baseAmount = 0, tdsAmount = 0;
    // The related bill is named by text and not by id, so correcting a bill number elsewhere does
    // not carry over to this record.
    std::string relatedBillNo, relatedBillDate, mappingStatus, source;
    std::int64_t sourceBatchId = 0;
    std::string notes;
};

template <class V>
void describe(V& v, json::RecordOf<TDSReceivable> auto& r) {
    v("id", r.id);
    v("gstUnitId", r.gstUnitId);
    v("financialYear", r.financialYear);
    v("quarter", r.quarter);
    v("deductorName", r.deductorName);
    v("tan", r.tan);
    v("pan", r.pan);
    v("section", r.section);
    v("transactionDate", r.transactionDate);
    v("baseAmount", r.baseAmount);
    v("tdsAmount", r.tdsAmount);
    v("relatedBillNo", r.relatedBillNo);
    v("relatedBillDate", r.relatedBillDate);
    v("mappingStatus", r.mappingStatus);
    v("source", r.source);
    v("sourceBatchId", r.sourceBatchId);
    v("notes", r.notes);
}

// Staff leave of an employee of the main store.
struct LeaveRecord {
    std::int64_t id = 0;
    // The employee is not in this store. As the main store's lock must not be taken while this
    // store's lock is held, look the employee up before locking here.
    std::int64_t employeeId = 0;
    std::string leaveType, fromDate, toDate;
    // Stored because the dates alone cannot give it: leave with the same fromDate and toDate may
    // be 1 day or 0.5.
    double days = 0;  // may be fractional
    std::string reason, status, approvedBy, approvedOn, remarks, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<LeaveRecord> auto& l) {
    v("id", l.id);
    v("employeeId", l.employeeId);
    v("leaveType", l.leaveType);
    v("fromDate", l.fromDate);
    v("toDate", l.toDate);
    v("days", l.days);
    v("reason", l.reason);
    v("status", l.status);
    v("approvedBy", l.approvedBy);
    v("approvedOn", l.approvedOn);
    v("remarks", l.remarks);
    v("createdAt", l.createdAt);
    v("updatedAt", l.updatedAt);
}

struct BankAccount {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    // The account number is text, which keeps leading zeros and long numbers exact.
    std::string bankName, accountName, accountNo, ifsc;
    double openingBalance = 0;
    bool active = false;
    std::string createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<BankAccount> auto& a) {
    v("id", a.id);
    v("gstUnitId", a.gstUnitId);
    v("bankName", a.bankName);
    v("accountName", a.accountName);
    v("accountNo", a.accountNo);
    v("ifsc", a.ifsc);
    v("openingBalance", a.openingBalance);
    v("active", a.active);
    v("createdAt", a.createdAt);
    v("updatedAt", a.updatedAt);
}

// A bank statement line.
struct BankTransaction {
    std::int64_t id = 0;
    // The only link to an owner: the unit of a line is found through its account's gstUnitId.
    std::int64_t bankAccountId = 0;
    std::string month, txnDate, valueDate, description, reference;
    // The balance is kept with the line beside the amounts. On an account in credit, 1000 followed
    // by a debit of 200 leaves 800.
    double debit = 0, credit = 0, balance = 0;
    std::string partyName, ledgerName, voucherNo, verificationStatus, issue, remarks;
    std::int64_t sourceBatchId = 0;
    std::string rawLine;  // the statement line it was read from
};

// rawLine is written with every transaction, and the store file is rewritten whole on each save,
// so long statements add to the cost of any change.
template <class V>
void describe(V& v, json::RecordOf<BankTransaction> auto& t) {
    v("id", t.id);
    v("bankAccountId", t.bankAccountId);
    v("month", t.month);
    v("txnDate", t.txnDate);
    v("valueDate", t.valueDate);
    v("description", t.description);
    v("reference", t.reference);
    v("debit", t.debit);
    v("credit", t.credit);
    v("balance", t.balance);
    v("partyName", t.partyName);
    v("ledgerName", t.ledgerName);
    v("voucherNo", t.voucherNo);
    v("verificationStatus", t.verificationStatus);
    v("issue", t.issue);
    v("remarks", t.remarks);
    v("sourceBatchId", t.sourceBatchId);
    v("rawLine", t.rawLine);
}

}  // namespace qmk
