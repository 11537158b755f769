#include "records/routes.h"

#include "records/attachments.h"
#include "records/delete.h"
#include "records/export.h"
#include "records/print.h"
#include "records/salary_import.h"
#include "records/save.h"

namespace qmk {

namespace {

template <auto handler>
http::Handler behind(App& app, const Guard& signedIn) {
    return signedIn([&app](http::Request& req, http::Response& res, const User& user) { handler(app, req, res, user); });
}

}  // namespace

void registerRecordRoutes(App& app, Router& mux, const Guard& signedIn) {
    mux.handle("/api/save/", behind<handleSave>(app, signedIn), http::Body::JSON);
    mux.handle("/api/delete/", behind<handleDelete>(app, signedIn));
    mux.handle("/api/renew/", behind<handleRenew>(app, signedIn), http::Body::JSON);
    mux.handle("/api/attachment", behind<handleAttachment>(app, signedIn));
    mux.handle("/api/attachment/", behind<handleAttachmentDownload>(app, signedIn));
    mux.handle("/api/export/", behind<handleExport>(app, signedIn));
    mux.handle("/api/print/salary/", behind<handleSalaryPrint>(app, signedIn));
    mux.handle("/api/print/salary-master", behind<handleSalaryMasterPrint>(app, signedIn));
    mux.handle("/api/print/experience/", behind<handleExperiencePrint>(app, signedIn));
    mux.handle("/api/print/relieving/", behind<handleRelievingPrint>(app, signedIn));
    mux.handle("/api/import/salary", behind<handleSalaryImport>(app, signedIn));
    mux.handle("/api/print/letter/", behind<handleLetterPrint>(app, signedIn));
}

}  // namespace qmk
