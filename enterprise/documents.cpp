/*
 * Turns an uploaded file into an enterprise document, adds later files as new versions and sends
 * stored files back. Upload and replace keep one order: check the caller, store the file and read
 * its text without a lock, then take the store's exclusive lock to change the record, log and
 * save. A document repeats the details of its latest file beside its version list, so both change
 * together. Its status depends on the current day, so a stored one can go stale and is worked out
 * again for readers.
 */
#include "enterprise/documents.h"

#include <mutex>
#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/record_lists.h"
#include "core/text.h"
#include "enterprise/files.h"

namespace qmk {

namespace {

// The upload as it left the network: the stored file and what it reads as.
struct Intake {
    StoredEnterpriseFile file;
    ExtractedText read;
    std::string fileType;
};

// Receives and stores the form's file part and reads its text, all before
// any lock; nothing once the reply is written.
template <class WithForm>
std::optional<Intake> receiveFile(EnterpriseManager& m, http::Request& req, http::Response& res, WithForm withForm) {
    // Until storeUploadedFile renames it, the file has a temporary name and is deleted when upload
    // goes out of scope, so the early returns here need no cleanup.
    auto upload = EnterpriseUpload::receive(req, "file", m.folder(kDocumentFolder), kEnterpriseUploadLimit);
    if (!upload) {
        writeUploadRefused(res, upload.error());
        return std::nullopt;
    }
    auto stored = storeUploadedFile(*upload);
    if (!stored) {
        http::writeError(res, 400, stored.error().message);
        return std::nullopt;
    }
    // Called only once the file is stored, so a refused upload never fills the caller's fields.
    withForm(upload->form());
    // Must come before the next line, which moves the stored path away.
    ExtractedText read = extractTextAndConfidence(stored->path);
    Intake in{std::move(*stored), std::move(read), {}};
    in.fileType = lowerExtension(in.file.uploadedName);
    // Drops the dot: "Scan.PDF" has the extension ".pdf" and the type "pdf".
    if (!in.fileType.empty()) in.fileType.erase(0, 1);
    return in;
}

// Leaves id and version unset; the callers number the version, and the id has to wait for the
// store's lock.
EnterpriseDocumentVersion versionOf(const Intake& in, const User& user, std::string reason, const std::string& now) {
    EnterpriseDocumentVersion v;
    v.attachment = in.file.storedName;
    v.originalName = in.file.uploadedName;
    v.fileType = in.fileType;
    v.fileSize = static_cast<std::int64_t>(in.file.size);
    // Hashed on its way to disk: the same digest a second read would give.
    v.sha256 = in.file.sha256;
    v.changeReason = std::move(reason);
    v.uploadedBy = user.fullName;
    v.uploadedAt = now;
    return v;
}

// Moves the text out of the intake, so it can be used once. It changes ocrStatus, which the
// document's status depends on, so updateDocumentStatus has to follow.
void pointAtFile(EnterpriseDocument& d, Intake& in) {
    d.attachment = in.file.storedName;
    d.originalName = in.file.uploadedName;
    d.fileType = in.fileType;
    d.fileSize = static_cast<std::int64_t>(in.file.size);
    d.extractedText = std::move(in.read.text);
    d.ocrConfidence = in.read.confidence;
    d.ocrStatus = in.read.status;
}

}  // namespace

std::string documentExpiryStatus(const EnterpriseDocument& d) {
    // The certificate tracker's rule and day count.
    return parseISODate(d.expiryDate) ? certificateStatus(d.expiryDate) : "Active";
}

void updateDocumentStatus(EnterpriseDocument& d) {
    d.expiryStatus = d.status = documentExpiryStatus(d);
    // Only "Active" gives way to the review mark: an expired document with unreadable text stays
    // "Expired".
    if (d.ocrStatus == "Manual Review Required" && d.status == "Active") d.status = "Review Required";
}

std::string documentStatusToday(const EnterpriseDocument& d) {
    // While the expiry status still holds, so does the stored status. A document saved as "Review
    // Required" with expiry status "Active" keeps that until the date nears; then the copy is
    // worked out again and the expiry status wins. The stored record is not touched.
    if (documentExpiryStatus(d) == d.expiryStatus) return d.status;
    EnterpriseDocument today = d;
    updateDocumentStatus(today);
    return today.status;
}

void handleEnterpriseDocumentUpload(EnterpriseManager& m, App& main, http::Request& req, http::Response& res,
                                    const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    // Both checks come before the body is received, so a refused caller leaves no file on disk.
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    EnterpriseDocument d;
    auto in = receiveFile(m, req, res, [&d](const MultipartForm& form) {
        d.categoryId = parseInt(form.value("categoryId")).value_or(0);
        d.category = form.value("category");
        d.documentType = form.value("documentType");
        d.title = form.value("title");
        d.referenceNumber = form.value("referenceNumber");
        d.documentNumber = form.value("documentNumber");
        d.issueDate = form.value("issueDate");
        d.expiryDate = form.value("expiryDate");
        d.issuingAuthority = form.value("issuingAuthority");
        d.relatedPerson = form.value("relatedPerson");
        d.relatedCompany = form.value("relatedCompany");
        d.relatedModule = form.value("relatedModule");
        d.description = form.value("description");
        d.tags = form.value("tags");
    });
    if (!in) return;
    {
        std::shared_lock lock(main.mu);
        d.companyId = main.data.company.code;
    }
    const std::string now = nowISO();
    if (d.title.empty()) {
        const std::string& name = in->file.uploadedName;
        // Cuts at the last dot: "report.v2.pdf" becomes "report.v2". Without a dot rfind gives
        // npos, and min then keeps the whole name.
        d.title = name.substr(0, std::min(name.size(), name.rfind('.')));
    }
    EnterpriseDocumentVersion first = versionOf(*in, user, "Initial upload", now);
    first.version = 1;
    pointAtFile(d, *in);
    d.uploadSource = "Upload PDF";
    d.createdBy = user.fullName;
    d.createdAt = d.updatedAt = now;
    // Needs the expiry date from the form and the ocrStatus set by pointAtFile, so it runs after
    // both.
    updateDocumentStatus(d);

    // Ids are drawn and the record is inserted under one exclusive lock, so two uploads cannot get
    // the same id. The slow work on the file is already done.
    std::unique_lock lock(m.mu);
    d.id = m.nextID("document");
    first.id = m.nextID("documentversion");
    d.versions.clear();
    d.versions.push_back(std::move(first));
    // The store gets a copy at the front, and d stays free for the audit text and the reply.
    m.data.documents.push_front(d);
    // Logged before the save, so the record and its audit entry reach the store file together.
    enterpriseLogLocked(m, user, "Upload", "Document Master", d.id, "", req, auditValue(d));
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, ReadReply<EnterpriseDocument>{d, std::move(in->read.warning)});
}

void handleEnterpriseDocumentReplace(EnterpriseManager& m, http::Request& req, http::Response& res,
                                     const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    // A path that holds no number becomes id 0, which goes through the same lookup as other ids.
    const std::int64_t id = parseInt(pathAfter(req, "/api/enterprise/document/replace/")).value_or(0);
    std::string reason;
    auto in = receiveFile(m, req, res, [&reason](const MultipartForm& form) { reason = form.value("changeReason"); });
    if (!in) return;
    const std::string now = nowISO();
    EnterpriseDocumentVersion next = versionOf(*in, user, std::move(reason), now);

    std::unique_lock lock(m.mu);
    // Looked up only now, since a pointer into the store is good only under the lock, and the
    // document could have gone while the file was coming in.
    EnterpriseDocument* d = findByID(m.data.documents, id);
    // The stored file stays on disk, unreferenced.
    if (!d) return http::writeError(res, 404, "Document not found");
    // Has to be taken before the first change, or the log would show the new state twice.
    std::string before = auditValue(*d);
    next.id = m.nextID("documentversion");
    // Numbers follow the length of the list: a document with its first upload alone gets version
    // 2. Taking a version out of the list would make a number come up again.
    next.version = static_cast<std::int64_t>(d->versions.size()) + 1;
    d->versions.push_back(std::move(next));
    pointAtFile(*d, *in);
    d->updatedAt = now;
    updateDocumentStatus(*d);
    // Copied before the save, because a failed save puts the store's memory back and d points into
    // it.
    EnterpriseDocument reply = *d;
    enterpriseLogLocked(m, user, "Replace / New Version", "Document Master", id, std::move(before), req,
                        auditValue(reply));
    // A failed write is answered as one, not as success: memory is then back
    // to what the file holds.
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, ReadReply<EnterpriseDocument>{reply, std::move(in->read.warning)});
}

void handleEnterpriseDocumentFile(EnterpriseManager& m, http::Request& req, http::Response& res, const User&) {
    const std::string_view rest = pathAfter(req, "/api/enterprise/document/file/");
    const auto slash = rest.find('/');
    // "12/3" gives id 12 and version 3. In a plain "12" find returns npos, so substr takes the
    // whole rest and the version stays 0.
    const std::int64_t id = parseInt(rest.substr(0, slash)).value_or(0);
    std::int64_t number = 0;
    if (slash != std::string_view::npos) {
        std::string_view second = rest.substr(slash + 1);
        number = parseInt(second.substr(0, second.find('/'))).value_or(0);
    }
    std::string attachment, name;
    {
        std::shared_lock lock(m.mu);
        if (const EnterpriseDocument* d = findByID(m.data.documents, id)) {
            // The current file is the starting choice and a matching version replaces it, so
            // version 0 or an unknown number gives the current file.
            attachment = d->attachment;
            name = d->originalName;
            for (const EnterpriseDocumentVersion& v : d->versions) {
                if (number <= 0 || v.version != number) continue;
                attachment = v.attachment;
                name = v.originalName;
                break;
            }
        }
    }
    // Stored files never change, so the lock is not held while the bytes go
    // out: a stalled download cannot hold up every enterprise write.
    if (attachment.empty()) return http::writeNotFound(res);
    serveEnterpriseFile(res, req, m.folder(kDocumentFolder), attachment, name);
}

}  // namespace qmk
