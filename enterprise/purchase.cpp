#include "enterprise/purchase.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "audit/invoice_rules.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/sha256.h"
#include "core/text.h"
#include "enterprise/files.h"
#include "enterprise/infer.h"
#include "platform/files.h"
#include "readers/readers.h"

namespace qmk {

namespace {

constexpr const char* kBillFolder = "purchase_invoices";

// The SHA-256 of a stored file, "" when it cannot be read.
std::string storedFileSHA256(const std::string& path) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    if (!in) return "";
    SHA256Stream hash;
    std::vector<char> buffer(1u << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return in.bad() ? "" : hash.hexDigest();
}

// The twelve hexadecimal digits of its content's hash that a stored name
// carries after its time: "20260214_103005.042_9f86d081884c.pdf".
std::string_view hashInStoredName(std::string_view name) {
    const std::size_t at = name.rfind('_');
    if (at == std::string_view::npos || name.size() - at - 1 < 12) return {};
    return name.substr(at + 1, 12);
}

}  // namespace

std::int64_t sameBytesDuplicateOfLocked(const EnterpriseStore& s, std::int64_t unit, const std::string& folder,
                                        const StoredEnterpriseFile& file) {
    const std::string_view prefix = std::string_view(file.sha256).substr(0, 12);
    for (const EnterprisePurchaseInvoice& other : s.purchaseInvoices) {
        if (other.gstUnitId != unit || other.attachment.empty() || hashInStoredName(other.attachment) != prefix)
            continue;
        // The name tells the first digits only: the bytes are compared by
        // their whole hash, read only for a file of the same size.
        const std::string path = folder + "/" + other.attachment;
        std::error_code ec;
        if (std::filesystem::file_size(platform::fsPath(path), ec) != file.size || ec) continue;
        if (storedFileSHA256(path) == file.sha256) return other.id;
    }
    return 0;
}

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

std::vector<std::string> ownGSTINs(AuditManager* audit) {
    std::vector<std::string> own;
    if (!audit) return own;
    std::shared_lock lock(audit->mu);
    for (const GSTUnit& u : audit->data.gstUnits)
        for (const std::string* g : {&u.gstin, &u.legacyGSTIN})
            if (!g->empty()) own.push_back(normalizeGSTIN(*g));
    return own;
}

void handleEnterprisePurchaseUpload(EnterpriseManager& m, AuditManager* audit, http::Request& req,
                                    http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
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
    inferInvoiceFields(bill, ownGSTINs(audit));

    std::unique_lock lock(m.mu);
    bill.id = m.nextID("purchase");
    std::int64_t earlier = uploadedDuplicateOfLocked(m.data, bill);
    if (earlier == 0) earlier = sameBytesDuplicateOfLocked(m.data, unit, m.folder(kBillFolder), *stored);
    if (earlier != 0) {
        bill.duplicateOf = earlier;
        bill.reviewStatus = "Possible Duplicate";
    }
    m.data.purchaseInvoices.push_front(bill);
    enterpriseLogLocked(m, user, "Upload & Read", "Purchase Invoice", bill.id, "", req, auditValue(bill));
    // A bill whose record is not kept leaves its file in the folder, as
    // every stored file stays.
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, ReadReply<EnterprisePurchaseInvoice>{bill, std::move(read.warning)});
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
