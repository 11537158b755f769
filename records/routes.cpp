/*
 * Binds each office and HR record path to its handler behind a guard that decides who may call it,
 * and states the body kind for paths that take JSON or an upload.
 */
#include "records/routes.h"

#include "core/access.h"
#include "records/attachments.h"
#include "records/delete.h"
#include "records/export.h"
#include "records/print.h"
#include "records/salary_import.h"
#include "records/salary_sheet.h"
#include "records/save.h"

namespace qmk {

void registerRecordRoutes(App& app, Router& mux, const Guard& signedIn, AttachmentOwners attachmentsElsewhere) {
    // Each print goes to the roles of the page that offers it.
    const Guard payrollPage = pageReaders(signedIn, {"payroll"});
    const Guard exitPage = pageReaders(signedIn, {"employeeexit"});
    const Guard documentPage = pageReaders(signedIn, {"documents"});
    mux.handle("/api/save/", guarded<handleSave>(app, signedIn), http::Body::JSON);
    mux.handle("/api/save/attendance/batch", guarded<handleAttendanceBatch>(app, signedIn), http::Body::JSON);
    mux.handle("/api/delete/", guarded<handleDelete>(app, signedIn));
    mux.handle("/api/renew/", guarded<handleRenew>(app, signedIn), http::Body::JSON);
    mux.handle("/api/attachment", guarded<handleAttachment>(app, signedIn), http::Body::upload(kAttachmentMaxBytes));
    // Written as a lambda because the download handler needs a fourth thing, the owners lookup,
    // besides app, request and user. The lookup is moved into the closure, so the parameter must
    // not be used after this line; app is held by reference and must outlive the router.
    mux.handle("/api/attachment/",
               signedIn([&app, elsewhere = std::move(attachmentsElsewhere)](http::Request& req, http::Response& res,
                                                                             const User& user) {
                   handleAttachmentDownload(app, elsewhere, req, res, user);
               }));
    mux.handle("/api/export/", guarded<handleExport>(app, signedIn));
    mux.handle("/api/print/salary/", guarded<handleSalaryPrint>(app, payrollPage));
    mux.handle("/api/print/salary-master", guarded<handleSalaryMasterPrint>(app, payrollPage));
    mux.handle("/api/print/experience/", guarded<handleExperiencePrint>(app, exitPage));
    mux.handle("/api/print/relieving/", guarded<handleRelievingPrint>(app, exitPage));
    // Being signed in is not enough here: handleSalaryImport itself answers 403 unless the user
    // can write "payroll". It also passes this same size constant to its multipart reader, so
    // change both limits together.
    mux.handle("/api/import/salary", guarded<handleSalaryImport>(app, signedIn),
               http::Body::upload(kSalaryUploadMaxBytes));
    mux.handle("/api/print/letter/", guarded<handleLetterPrint>(app, documentPage));
}

}  // namespace qmk
