#include "audit/import.h"

#include <mutex>

#include "audit/import_file.h"
#include "audit/importers.h"
#include "audit/save.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "records/attachments.h"

namespace qmk {

namespace {

struct ImportReply {
    std::string month;
    std::string note;
    bool ok = true;
    std::int64_t rows = 0;
};

template <class V>
void describe(V& v, json::RecordOf<ImportReply> auto& r) {
    v("month", r.month);
    v("note", r.note);
    v("ok", r.ok);
    v("rows", r.rows);
}

Result<ImportApply> prepareImport(std::string_view kind, const ImportInput& in, std::int64_t unit, std::int64_t account,
                                  std::string_view month) {
    if (kind == "manual-purchases") return prepareManualPurchases(in.rows, unit, month);
    if (kind == "purchases") return preparePurchases(in.rows, unit, month);
    if (kind == "gstr2b")
        return in.isWorkbook ? prepareGSTR2BWorkbook(in.workbook, unit, month) : prepareGSTR2B(in.rows, unit, month);
    if (kind == "tds-deductions")
        return in.isWorkbook ? prepareTDSWorkbook(in.workbook, unit, month) : prepareTDSDeductions(in.rows, unit, month);
    if (kind == "tds-deposits") return prepareTDSDeposits(in.rows, unit, month);
    if (kind == "tds-receivables") return prepareTDSReceivables(in.rows, unit);
    if (kind == "bank") return prepareBank(in.rows, account, month);
    return fail("Unknown import type");
}

}  // namespace

Result<std::string> saveBytes(const std::string& folder, std::string_view fileName, std::string_view bytes) {
    std::int64_t ns = unixNanos();
    for (;;) {
        const std::string name = storedUploadName(ns++, fileName);
        const std::string path = folder + "/" + name;
        // Never over an earlier file: a record may keep its name.
        bool existed = false;
        auto file = platform::OutputFile::createNew(path, existed);
        if (!file && existed) continue;
        if (!file) return fail(file.error());
        auto err = file->write(bytes.data(), bytes.size());
        if (auto closed = file->close(); !err) err = closed;
        if (err) {
            platform::removeFile(path);
            return fail(*err);
        }
        return name;
    }
}

void handleAuditImport(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!accountsRole(user)) return http::writeError(res, 403, kWriteRefusal);
    constexpr std::string_view kPrefix = "/api/audit/import/";
    std::string_view kind = req.path();
    kind.remove_prefix(std::min(kind.size(), kPrefix.size()));

    // The part "file" is read where it lies on disk; the form's other parts
    // cost nothing beyond the body the connection layer keeps.
    UploadOptions options;
    options.maxFileBytes = kImportUploadMaxBytes;
    options.spoolDir = audit.dataDir;
    constexpr std::string_view kTooLarge = "Import file is larger than the 180 MiB limit";
    auto form = receiveMultipart(req, options);
    const SpooledGuard spooled{form ? &*form : nullptr};
    if (!form && form.error().kind == UploadFailure::WriteFailed) return http::writeError(res, 500, form.error().message);
    if (!form && form.error().kind == UploadFailure::TooLarge) return http::writeError(res, 400, kTooLarge);
    if (!form) return http::writeError(res, 400, "Invalid import file");
    const UploadedFile* file = form->file("file");
    if (!file) return http::writeError(res, 400, "Select import file");
    // A cut file would import only its first rows, as if they were all.
    if (file->truncated) return http::writeError(res, 400, kTooLarge);
    platform::MappedFile mapped;
    if (auto err = mapPart(*file, mapped)) return http::writeError(res, 500, *err);
    const std::string_view bytes = mapped.bytes();
    const std::int64_t unit = parseInt(form->value("gstUnitId")).value_or(0);
    const std::int64_t account = parseInt(form->value("accountId")).value_or(0);
    const std::string fileName = lastPathElement(file->fileName);
    std::string month(trimSpace(form->value("month")));
    if (month.empty()) month = inferMonthFromText(fileName);

    // Read, checked and copied before the lock: a large file holds up no
    // other audit request; only its rows are applied under the lock, where
    // duplicates are looked up in the store as it is then.
    auto input = readImportInput(fileName, bytes, kind);
    if (!input) return http::writeError(res, 400, input.error());
    // A portal download says which month it is of.
    if (!input->month.empty()) month = input->month;
    auto apply = prepareImport(kind, *input, unit, account, month);
    if (!apply) return http::writeError(res, 400, apply.error().message);
    // The plan holds what the rows said: they are let go before the lock,
    // the plan once it is applied, so neither is held through the write.
    const std::string note = std::move(input->note);
    *input = ImportInput{};
    const std::string folder = attachmentsFolder(audit.dataDir);
    auto stored = saveBytes(folder, fileName, bytes);
    if (!stored) return http::writeError(res, 500, stored.error().message);
    const std::string copy = folder + "/" + *stored;
    auto dropCopy = [&] {
        platform::removeFile(copy);
    };

    std::unique_lock lock(audit.mu);
    ImportBatch batch;
    batch.id = audit.nextID("import");
    batch.importedAt = nowISO();
    const std::int64_t rows = [&] {
        ImportApply run = std::move(*apply);
        return run(audit, batch.id);
    }();
    batch.kind = std::string(kind);
    batch.gstUnitId = unit;
    batch.accountId = account;
    batch.month = month;
    batch.fileName = fileName;
    batch.storedFile = *stored;
    batch.rows = rows;
    batch.importedBy = user.fullName;
    batch.notes = note;
    audit.data.imports.push_front(std::move(batch));
    if (auto w = audit.commit(lock); !w) {
        // The store went back to its file, which knows nothing of this run.
        dropCopy();
        return http::writeError(res, 500, w.error().message);
    }
    http::writeJSON(res, 200, ImportReply{month, note, true, rows});
}

}  // namespace qmk
