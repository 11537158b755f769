/*
 * Binds the enterprise office's URL paths to their handlers on the router. A request passes its
 * route's guard, which supplies the signed-in user, and then reaches the handler together with the
 * shared enterprise store. Some routes also name a body limit or a lane, and a few handlers need
 * the main or the audit store as well.
 */
#include "enterprise/routes.h"

#include "enterprise/access.h"
#include "enterprise/documents.h"
#include "enterprise/exports.h"
#include "enterprise/files.h"
#include "enterprise/letters.h"
#include "enterprise/print.h"
#include "enterprise/purchase.h"
#include "enterprise/reconcile.h"
#include "enterprise/save.h"
#include "enterprise/scan.h"

namespace qmk {

// The handlers registered here keep references to `m` and `main` and a copy of the `audit`
// pointer, so these stores must live as long as the router serves requests. An `audit` that is
// null now stays null for these routes.
void registerEnterpriseRoutes(App& main, EnterpriseManager& m, AuditManager* audit, Router& mux,
                              const Guard& signedIn) {
    // The state leaves out the parts the caller does not read, and prints and
    // exports check the part of their kind; each file goes to its part's roles.
    mux.handle("/api/enterprise/state", guarded<handleEnterpriseState>(m, signedIn));
    const Guard documentReaders = enterpriseReaders(signedIn, kEnterpriseDocuments);
    const Guard letterReaders = enterpriseReaders(signedIn, kEnterpriseLetters);
    const Guard purchaseReaders = enterpriseReaders(signedIn, kEnterprisePurchases);
    const Guard printingReaders = enterpriseReaders(signedIn, kEnterprisePrinting);
    // Files whose text tesseract reads before the reply.
    const http::Body ocrUpload = http::Body::upload(kEnterpriseUploadLimit).in(http::Lane::OCR);
    // The rest of the path names the kind: /api/enterprise/save/letter ends in saveLetter. The
    // sign-in guard is enough because the handler checks for editors, and for admins on some
    // kinds. It reads the body with this same limit, so change both together.
    mux.handle("/api/enterprise/save/", guarded<handleEnterpriseSave>(m, signedIn),
               http::Body::memory(kEnterpriseBodyLimit));
    // Permissions and numbering can be saved but have no delete kind, so deleting them answers
    // 404.
    mux.handle("/api/enterprise/delete/", guarded<handleEnterpriseDelete>(m, signedIn));
    mux.handle("/api/enterprise/purchase/upload",
               signedIn([&m, audit](http::Request& req, http::Response& res, const User& user) {
                   handleEnterprisePurchaseUpload(m, audit, req, res, user);
               }),
               ocrUpload);
    mux.handle("/api/enterprise/purchase/file/", guarded<handleEnterprisePurchaseFile>(m, purchaseReaders));
    mux.handle("/api/enterprise/reconcile",
               signedIn([&m, audit](http::Request& req, http::Response& res, const User& user) {
                   handleEnterpriseReconcile(m, audit, req, res, user);
               }));
    // Wraps a handler that also takes the main store. `signedIn` is used only while registering,
    // whereas the inner function keeps its own copy of `handler`.
    auto withMain = [&m, &main, &signedIn](auto handler) {
        return signedIn([&m, &main, handler](http::Request& req, http::Response& res, const User& user) {
            handler(m, main, req, res, user);
        });
    };
    mux.handle("/api/enterprise/document/upload", withMain(handleEnterpriseDocumentUpload), ocrUpload);
    mux.handle("/api/enterprise/document/replace/", guarded<handleEnterpriseDocumentReplace>(m, signedIn), ocrUpload);
    mux.handle("/api/enterprise/document/file/", guarded<handleEnterpriseDocumentFile>(m, documentReaders));
    mux.handle("/api/enterprise/letter/upload/", guarded<handleEnterpriseLetterUpload>(m, signedIn), ocrUpload);
    mux.handle("/api/enterprise/letter/file/", guarded<handleEnterpriseLetterFile>(m, letterReaders));
    mux.handle("/api/enterprise/scan", guarded<handleEnterpriseScan>(m, signedIn),
               http::Body::JSON.in(http::Lane::Scanner));
    mux.handle("/api/enterprise/printers/detect", guarded<handlePrinterDetect>(m, printingReaders),
               http::Body::JSON.in(http::Lane::Printers));
    mux.handle("/api/enterprise/print/", withMain(handleEnterprisePrint));
    mux.handle("/api/enterprise/export/", guarded<handleEnterpriseExport>(m, signedIn));
}

}  // namespace qmk
