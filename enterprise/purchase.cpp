#include "enterprise/purchase.h"

#include <mutex>
#include <shared_mutex>

#include "audit/reconcile.h"
#include "core/clock.h"
#include "core/text.h"
#include "enterprise/files.h"
#include "enterprise/infer.h"
#include "readers/readers.h"

namespace qmk {

namespace {

constexpr const char* kBillFolder = "purchase_invoices";

}  // namespace

std::int64_t uploadedDuplicateOfLocked(const EnterpriseStore& s, const EnterprisePurchaseInvoice& bill) {
    // A bill read without a GSTIN or a number is never taken for another.
    if (bill.supplierGSTIN.empty() || placeholderInvoice(bill.invoiceNumber)) return 0;
    const std::string gstin = caseFoldKey(bill.supplierGSTIN);
    const std::string number = normalizeInvoice(bill.invoiceNumber);
    for (const EnterprisePurchaseInvoice& other : s.purchaseInvoices)
        if (other.gstUnitId == bill.gstUnitId && caseFoldKey(other.supplierGSTIN) == gstin &&
            normalizeInvoice(other.invoiceNumber) == number)
            return other.id;
    return 0;
}

void handleEnterprisePurchaseUpload(EnterpriseManager& m, http::Request& req, http::Response& res,
                                    const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, "Permission denied");
    auto upload = EnterpriseUpload::receive(req, "file", m.folder(kBillFolder), kEnterpriseUploadLimit);
    if (!upload) return writeUploadRefused(res, upload.error());
    const MultipartForm& form = upload->form();
    const std::int64_t unit = parseInt(form.value("gstUnitId")).value_or(0);
    if (unit == 0) {
        // A bill past the limit stops the read there: a registration sent
        // after it was never seen, and the size is what went wrong.
        const UploadedFile* part = form.file("file");
        const bool unread = part && part->truncated && !form.values.contains("gstUnitId");
        if (!unread) return http::writeError(res, 400, "Select GST registration first");
    }
    auto stored = storeUploadedFile(*upload);
    if (!stored) return http::writeError(res, 400, stored.error().message);

    // Read and guessed before the lock: tesseract may take a while.
    ExtractedText read = extractTextAndConfidence(stored->path);
    EnterprisePurchaseInvoice bill;
    bill.gstUnitId = unit;
    bill.source = "PDF Upload";
    bill.attachment = stored->storedName;
    bill.originalName = stored->uploadedName;
    bill.extractedText = std::move(read.text);
    bill.ocrConfidence = read.confidence;
    bill.reconciliation = "Not Reconciled";
    bill.createdBy = user.fullName;
    bill.createdAt = bill.updatedAt = nowISO();
    inferInvoiceFields(bill);

    std::unique_lock lock(m.mu);
    bill.id = m.nextID("purchase");
    if (std::int64_t earlier = uploadedDuplicateOfLocked(m.data, bill)) {
        bill.duplicateOf = earlier;
        bill.reviewStatus = "Possible Duplicate";
    }
    m.data.purchaseInvoices.push_front(bill);
    enterpriseLogLocked(m, user, "Upload & Read", "Purchase Invoice", bill.id, "", req, auditValue(bill));
    // A bill whose record is not kept leaves its file in the folder, as
    // every stored file stays.
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, bill);
}

void handleEnterprisePurchaseFile(EnterpriseManager& m, http::Request& req, http::Response& res, const User&) {
    const std::int64_t id = parseInt(pathAfter(req, "/api/enterprise/purchase/file/")).value_or(0);
    std::string attachment, originalName;
    {
        std::shared_lock lock(m.mu);
        for (const EnterprisePurchaseInvoice& p : m.data.purchaseInvoices) {
            if (p.id != id || p.attachment.empty()) continue;
            attachment = p.attachment;
            originalName = p.originalName;
            break;
        }
    }
    if (attachment.empty()) return http::writeNotFound(res);
    serveEnterpriseFile(res, req, m.folder(kBillFolder), attachment, originalName);
}

}  // namespace qmk
