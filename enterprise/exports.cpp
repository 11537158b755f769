/*
 * Writes the registers as CSV downloads and puts the whole store as JSON into a backup archive. An
 * export checks the user's right to the kind, builds the text and logs the export under one lock,
 * and sends the reply once the lock is gone. The backup likewise holds its lock only while the
 * store is turned into text.
 */
#include "enterprise/exports.h"

#include <mutex>
#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/text.h"
#include "enterprise/access.h"
#include "enterprise/documents.h"
#include "enterprise/files.h"

namespace qmk {

namespace {

// In each register the header row and the value rows are matched by position alone, so a new
// column has to go into both at the same place.
void letters(CSVWriter& csv, const EnterpriseStore& s) {
    csv.row({"Direction", "Letter No", "Reference", "Date", "Sender", "Receiver", "Department", "Subject", "Status",
             "Due Date"});
    for (const EnterpriseLetter& l : s.letters)
        csv.row({l.direction, l.letterNumber, l.referenceNumber, l.letterDate, l.senderName, l.receiverName,
                 l.department, l.subject, l.status, l.dueDate});
}

void documents(CSVWriter& csv, const EnterpriseStore& s) {
    csv.row({"ID", "Category", "Type", "Title", "Document No", "Issue Date", "Expiry Date", "Authority",
             "Related Company", "Status", "OCR Status", "Versions"});
    // The status is worked out for today, since the stored one dates from the last change and the
    // document may have expired since.
    for (const EnterpriseDocument& d : s.documents)
        csv.row({CSVNumber{std::to_string(d.id)}, d.category, d.documentType, d.title, d.documentNumber, d.issueDate,
                 d.expiryDate, d.issuingAuthority, d.relatedCompany, documentStatusToday(d), d.ocrStatus,
                 CSVNumber{std::to_string(d.versions.size())}});
}

void purchases(CSVWriter& csv, const EnterpriseStore& s) {
    csv.row({"GST Unit ID", "Supplier", "Supplier GSTIN", "Invoice No", "Invoice Date", "Taxable", "CGST", "SGST",
             "IGST", "Cess", "Grand Total", "Review", "Reconciliation", "Matched Month"});
    // Amounts, ids and counts go in as CSVNumber, while invoice numbers and GSTINs stay plain text
    // because they are identifiers.
    for (const EnterprisePurchaseInvoice& p : s.purchaseInvoices)
        csv.row({CSVNumber{std::to_string(p.gstUnitId)}, p.supplierName, p.supplierGSTIN, p.invoiceNumber, p.invoiceDate,
                 CSVNumber{formatFloatV(p.taxableAmount)}, CSVNumber{formatFloatV(p.cgst)}, CSVNumber{formatFloatV(p.sgst)},
                 CSVNumber{formatFloatV(p.igst)}, CSVNumber{formatFloatV(p.cess)}, CSVNumber{formatFloatV(p.grandTotal)}, p.reviewStatus, p.reconciliation,
                 p.matched2BMonth});
}

void auditLog(CSVWriter& csv, const EnterpriseStore& s) {
    csv.row({"Date Time", "User", "Action", "Module", "Record ID", "Computer"});
    for (const EnterpriseAuditEvent& e : s.auditEvents)
        csv.row({e.createdAt, e.user, e.action, e.module, CSVNumber{std::to_string(e.recordId)}, e.computerInfo});
}

// The kind as it goes into the download name: letters, digits, "-" and "_",
// so the header cannot be bent by the path.
std::string fileKind(std::string_view kind) {
    // Works byte by byte: "a/b" becomes "a_b", and a letter of two UTF-8 bytes becomes two
    // underscores.
    std::string out;
    for (char c : kind) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        out.push_back(keep ? c : '_');
    }
    return out;
}

}  // namespace

// Kinds must match exactly. The singular "letter" counts as a letters kind in the access check but
// has no register here, so it gets the "No export available" row.
std::string enterpriseExportLocked(const EnterpriseStore& s, std::string_view kind) {
    CSVWriter csv(false);
    if (kind == "letters")
        letters(csv, s);
    else if (kind == "documents")
        documents(csv, s);
    else if (kind == "purchases")
        purchases(csv, s);
    else if (kind == "audit")
        auditLog(csv, s);
    else
        csv.row({"No export available"});
    return csv.take();
}

void handleEnterpriseExport(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user) {
    const std::string_view kind = pathAfter(req, "/api/enterprise/export/");
    // Tests the kind as it came in the path, before the lock is taken. A kind tied to no part
    // passes for a user who reads at least one.
    if (!mayReadEnterpriseKind(user, kind)) return http::writeError(res, 403, kPageRefusal);
    std::string body;
    {
        // Exclusive although the export only reads the registers, because the log entry changes
        // the store.
        std::unique_lock lock(m.mu);
        body = enterpriseExportLocked(m.data, kind);
        // Logged after the copy is taken, so an audit export is the log up to it.
        enterpriseLogLocked(m, user, "Export", fileKind(kind), 0, "", req, "");
        (void)m.save(lock);  // the file goes out whether or not the log was written
    }
    // Sent from the finished copy after the lock's scope has ended, so a slow client does not hold
    // up the store.
    writeCSV(res, fileKind(kind) + "_" + todayISO() + ".csv", std::move(body));
}

Result<void> writeEnterpriseBackup(EnterpriseManager* m, ZipWriter& zip) {
    if (!m) return {};
    // Declared outside the block so that the text outlives the lock; checking and adding it then
    // happen without blocking writers.
    Result<std::string> text;
    {
        std::shared_lock lock(m->mu);
        text = json::encodeIndented(m->data);
    }
    if (!text) return std::unexpected(text.error());
    // The archive keeps its own copy: libzip reads its sources only when it
    // is closed, long after the lock is gone.
    return zip.addBytes(kEnterpriseStoreFile, *text);
}

}  // namespace qmk
