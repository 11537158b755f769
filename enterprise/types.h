// The records of the enterprise store, with their file form: keys in the
// order the store file holds them, every key of every record. A
// default-made record holds zero values, as one read from a file that lacks
// a key does.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace qmk {

// One line of a purchase bill, kept as the review form sends it.
struct PurchaseInvoiceItem {
    std::int64_t id = 0;
    std::string description, hsn;
    double quantity = 0;
    std::string unit;
    // Amounts are stored, not derived: nothing in this record recomputes taxableAmount, the taxes
    // or total from quantity and rate. Code that changes one of them has to set the others as
    // well.
    double rate = 0, discount = 0, taxableAmount = 0, cgst = 0, sgst = 0, igst = 0, cess = 0, total = 0;
};

// Ties each file key to its member; the visitor V decides what is done with the pair. The order of
// the calls is the key order in the file. A member without a line here is not stored and comes
// back as its default, and a renamed key leaves the member at zero when a file written under the
// old name is read. The same holds for each describe below.
template <class V>
void describe(V& v, json::RecordOf<PurchaseInvoiceItem> auto& i) {
    v("id", i.id);
    v("description", i.description);
    v("hsn", i.hsn);
    v("quantity", i.quantity);
    v("unit", i.unit);
    v("rate", i.rate);
    v("discount", i.discount);
    v("taxableAmount", i.taxableAmount);
    v("cgst", i.cgst);
    v("sgst", i.sgst);
    v("igst", i.igst);
    v("cess", i.cess);
    v("total", i.total);
}

// A purchase bill, read from an uploaded file or entered by hand, and its
// standing against the GSTR-2B lines of its GST registration.
struct EnterprisePurchaseInvoice {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    // Dates are plain text and no format is checked here, so a caller that compares or sorts them
    // must make sure of their form first.
    std::string supplierName, supplierGSTIN, invoiceNumber, invoiceDate, purchaseDate, purchaseOrderNo, paymentTerms;
    // Stored for the bill as a whole, beside the amounts of its items. Nothing here keeps the two
    // in agreement; totalTax and grandTotal are values of their own, too.
    double taxableAmount = 0, discount = 0, cgst = 0, sgst = 0, igst = 0, cess = 0, totalTax = 0, grandTotal = 0;
    std::string bookMonth, voucherNo, source;
    // The stored file (in purchase_invoices) and what was read from it.
    std::string attachment, originalName, extractedText;
    std::int64_t ocrConfidence = 0;
    std::string reviewStatus, reconciliation;
    // 0 by default, like the empty month and the zero difference after it. A difference of 0 alone
    // therefore doesn't show that a bill was compared; it is also what a new bill holds.
    std::int64_t matched2BId = 0;
    std::string matched2BMonth;
    double difference = 0;
    std::int64_t duplicateOf = 0;
    // The lines live inside their bill and have no list of their own in the store, so they are
    // saved and removed with it.
    json::List<PurchaseInvoiceItem> items;
    std::string notes, createdBy, createdAt, updatedAt;
};

// The nested items are written under one key through the description of PurchaseInvoiceItem, so a
// change of that record changes the form of every bill that has lines.
template <class V>
void describe(V& v, json::RecordOf<EnterprisePurchaseInvoice> auto& p) {
    v("id", p.id);
    v("gstUnitId", p.gstUnitId);
    v("supplierName", p.supplierName);
    v("supplierGSTIN", p.supplierGSTIN);
    v("invoiceNumber", p.invoiceNumber);
    v("invoiceDate", p.invoiceDate);
    v("purchaseDate", p.purchaseDate);
    v("purchaseOrderNo", p.purchaseOrderNo);
    v("paymentTerms", p.paymentTerms);
    v("taxableAmount", p.taxableAmount);
    v("discount", p.discount);
    v("cgst", p.cgst);
    v("sgst", p.sgst);
    v("igst", p.igst);
    v("cess", p.cess);
    v("totalTax", p.totalTax);
    v("grandTotal", p.grandTotal);
    v("bookMonth", p.bookMonth);
    v("voucherNo", p.voucherNo);
    v("source", p.source);
    v("attachment", p.attachment);
    v("originalName", p.originalName);
    v("extractedText", p.extractedText);
    v("ocrConfidence", p.ocrConfidence);
    v("reviewStatus", p.reviewStatus);
    v("reconciliation", p.reconciliation);
    v("matched2BId", p.matched2BId);
    v("matched2BMonth", p.matched2BMonth);
    v("difference", p.difference);
    v("duplicateOf", p.duplicateOf);
    v("items", p.items);
    v("notes", p.notes);
    v("createdBy", p.createdBy);
    v("createdAt", p.createdAt);
    v("updatedAt", p.updatedAt);
}

struct EnterpriseDocumentCategory {
    std::int64_t id = 0;
    // When no code is given, categoryCode in enterprise/store.h makes one from the name: "Sale
    // Deed" becomes "SALE_DEED". The two are stored separately, so a later change of name leaves
    // the code as it was unless it is set too.
    std::string name, code;
    // False by default, so code that makes a category has to switch it on, and a record read
    // without this key counts as inactive.
    bool active = false;
    std::string createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterpriseDocumentCategory> auto& c) {
    v("id", c.id);
    v("name", c.name);
    v("code", c.code);
    v("active", c.active);
    v("createdAt", c.createdAt);
    v("updatedAt", c.updatedAt);
}

// One stored file of a document; the last version is the current file.
struct EnterpriseDocumentVersion {
    // The id and the version number are separate values. Which entry is current follows from its
    // place in the document's list, not from the larger number, so a new version must go at the
    // end.
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::string attachment, originalName, fileType;
    std::int64_t fileSize = 0;
    std::string sha256, changeReason, uploadedBy, uploadedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterpriseDocumentVersion> auto& d) {
    v("id", d.id);
    v("version", d.version);
    v("attachment", d.attachment);
    v("originalName", d.originalName);
    v("fileType", d.fileType);
    v("fileSize", d.fileSize);
    v("sha256", d.sha256);
    v("changeReason", d.changeReason);
    v("uploadedBy", d.uploadedBy);
    v("uploadedAt", d.uploadedAt);
}

struct EnterpriseDocument {
    std::int64_t id = 0;
    // Text, unlike the other ids here, so its unset value is the empty string and not 0.
    std::string companyId;
    // The category is held twice, as an id here and as text in `category`. Renaming a category
    // doesn't by itself reach the text in documents already stored.
    std::int64_t categoryId = 0;
    std::string category, documentType, title, referenceNumber, documentNumber, issueDate, expiryDate;
    std::string issuingAuthority, relatedPerson, relatedCompany, relatedModule, description, tags;
    // These and fileSize also stand in each EnterpriseDocumentVersion. Both copies are stored and
    // nothing in the record keeps them equal, so code that adds a version has to update the
    // document's own fields in the same step.
    std::string attachment, originalName, fileType;
    std::int64_t fileSize = 0;
    std::string uploadSource, extractedText;
    std::int64_t ocrConfidence = 0;
    // expiryStatus is stored text and doesn't move on as days pass; it is as old as the last write
    // that set it. The dashboard figures in enterprise/store.h count dates at the moment of asking
    // instead.
    std::string ocrStatus, status, expiryStatus;
    json::List<EnterpriseDocumentVersion> versions;
    std::string createdBy, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterpriseDocument> auto& d) {
    v("id", d.id);
    v("companyId", d.companyId);
    v("categoryId", d.categoryId);
    v("category", d.category);
    v("documentType", d.documentType);
    v("title", d.title);
    v("referenceNumber", d.referenceNumber);
    v("documentNumber", d.documentNumber);
    v("issueDate", d.issueDate);
    v("expiryDate", d.expiryDate);
    v("issuingAuthority", d.issuingAuthority);
    v("relatedPerson", d.relatedPerson);
    v("relatedCompany", d.relatedCompany);
    v("relatedModule", d.relatedModule);
    v("description", d.description);
    v("tags", d.tags);
    v("attachment", d.attachment);
    v("originalName", d.originalName);
    v("fileType", d.fileType);
    v("fileSize", d.fileSize);
    v("uploadSource", d.uploadSource);
    v("extractedText", d.extractedText);
    v("ocrConfidence", d.ocrConfidence);
    v("ocrStatus", d.ocrStatus);
    v("status", d.status);
    v("expiryStatus", d.expiryStatus);
    v("versions", d.versions);
    v("createdBy", d.createdBy);
    v("createdAt", d.createdAt);
    v("updatedAt", d.updatedAt);
}

// A letter of the inward or outward register.
struct EnterpriseLetter {
    // One record serves both registers, with `direction` telling them apart. Fields that a letter
    // has no use for stay empty but are still written, since every key of a record goes into the
    // file.
    std::int64_t id = 0;
    std::string direction, letterNumber, referenceNumber, letterDate, receivedDate, receivedTime;
    std::string senderName, senderOrg, receiverName, receiverOrg, address, department, subject, priority;
    std::string assignedTo, preparedBy, approvedBy, dueDate, dispatchDate, dispatchMode, status, remarks;
    // The text read from the file is called ocrText here, while bills and documents name theirs
    // extractedText; code shared between the three has to allow for that.
    std::string attachment, originalName, ocrText;
    std::int64_t ocrConfidence = 0;
    std::string createdBy, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterpriseLetter> auto& l) {
    v("id", l.id);
    v("direction", l.direction);
    v("letterNumber", l.letterNumber);
    v("referenceNumber", l.referenceNumber);
    v("letterDate", l.letterDate);
    v("receivedDate", l.receivedDate);
    v("receivedTime", l.receivedTime);
    v("senderName", l.senderName);
    v("senderOrg", l.senderOrg);
    v("receiverName", l.receiverName);
    v("receiverOrg", l.receiverOrg);
    v("address", l.address);
    v("department", l.department);
    v("subject", l.subject);
    v("priority", l.priority);
    v("assignedTo", l.assignedTo);
    v("preparedBy", l.preparedBy);
    v("approvedBy", l.approvedBy);
    v("dueDate", l.dueDate);
    v("dispatchDate", l.dispatchDate);
    v("dispatchMode", l.dispatchMode);
    v("status", l.status);
    v("remarks", l.remarks);
    v("attachment", l.attachment);
    v("originalName", l.originalName);
    v("ocrText", l.ocrText);
    v("ocrConfidence", l.ocrConfidence);
    v("createdBy", l.createdBy);
    v("createdAt", l.createdAt);
    v("updatedAt", l.updatedAt);
}

// The store holds this once, as a plain value and not in a list, so it has no id. The zeros and
// empty texts are only what a default-made record holds; the numbering of a first start comes from
// defaultEnterpriseStore.
struct LetterNumbering {
    std::string inwardPrefix, outwardPrefix, financialYear;
    std::int64_t inwardStart = 0, outwardStart = 0, numberLength = 0;
    std::string resetRule;  // kept, never applied
};

template <class V>
void describe(V& v, json::RecordOf<LetterNumbering> auto& n) {
    v("inwardPrefix", n.inwardPrefix);
    v("outwardPrefix", n.outwardPrefix);
    v("financialYear", n.financialYear);
    v("inwardStart", n.inwardStart);
    v("outwardStart", n.outwardStart);
    v("numberLength", n.numberLength);
    // Described although it is never applied: the store file is rewritten whole, so leaving this
    // line out would lose the value at the next save.
    v("resetRule", n.resetRule);
}

struct EnterprisePageSetup {
    std::int64_t id = 0;
    std::string name, module, pageSize;
    // Sizes and margins are in millimetres, while the scan PDF works in points; a value taken from
    // one to the other needs converting (25.4 mm are 72 points).
    double customWidthMM = 0, customHeightMM = 0;
    std::string orientation;
    double marginTopMM = 0, marginBottomMM = 0, marginLeftMM = 0, marginRightMM = 0;
    // All of these start as false, as do the footer switches below. A setup made in code shows
    // none of these parts until each is switched on, and a key absent from the file reads as off.
    bool showLogo = false, showCompanyName = false, showAddress = false, showPhone = false, showEmail = false,
         showWebsite = false, showGSTIN = false, showReportTitle = false, showDate = false;
    std::string headerAlignment;
    bool showPageNumber = false, showTotalPages = false, showPrintedDate = false, showPrintedBy = false,
         footerCompany = false;
    std::string customFooter, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterprisePageSetup> auto& p) {
    v("id", p.id);
    v("name", p.name);
    v("module", p.module);
    v("pageSize", p.pageSize);
    v("customWidthMM", p.customWidthMM);
    v("customHeightMM", p.customHeightMM);
    v("orientation", p.orientation);
    v("marginTopMM", p.marginTopMM);
    v("marginBottomMM", p.marginBottomMM);
    v("marginLeftMM", p.marginLeftMM);
    v("marginRightMM", p.marginRightMM);
    v("showLogo", p.showLogo);
    v("showCompanyName", p.showCompanyName);
    v("showAddress", p.showAddress);
    v("showPhone", p.showPhone);
    v("showEmail", p.showEmail);
    v("showWebsite", p.showWebsite);
    v("showGSTIN", p.showGSTIN);
    v("showReportTitle", p.showReportTitle);
    v("showDate", p.showDate);
    v("headerAlignment", p.headerAlignment);
    v("showPageNumber", p.showPageNumber);
    v("showTotalPages", p.showTotalPages);
    v("showPrintedDate", p.showPrintedDate);
    v("showPrintedBy", p.showPrintedBy);
    v("footerCompany", p.footerCompany);
    v("customFooter", p.customFooter);
    v("updatedAt", p.updatedAt);
}

struct EnterprisePrinter {
    std::int64_t id = 0;
    std::string name, type, address, connectionType;
    // Nothing in the record stops two printers from carrying this mark, so code that sets it on
    // one has to clear it on the others if a single default is wanted.
    bool isDefault = false;
    std::string paperSize;
    std::int64_t defaultCopies = 0;
    bool active = false;
    std::string thermalWidth, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterprisePrinter> auto& p) {
    v("id", p.id);
    v("name", p.name);
    v("type", p.type);
    v("address", p.address);
    v("connectionType", p.connectionType);
    // `default` is a reserved word in C++, so the member is isDefault while the file key stays
    // "default".
    v("default", p.isDefault);
    v("paperSize", p.paperSize);
    v("defaultCopies", p.defaultCopies);
    v("active", p.active);
    v("thermalWidth", p.thermalWidth);
    v("createdAt", p.createdAt);
    v("updatedAt", p.updatedAt);
}

struct EnterprisePrintTemplate {
    std::int64_t id = 0;
    std::string module, templateName;
    // Links by id, not copies: a changed page setup or printer needs no change here. Ids are never
    // given out again (see refillEnterpriseDefaults), so one left behind by a deleted record can't
    // come to mean a newer one.
    std::int64_t pageSetupId = 0, printerId = 0;  // 0: none
    bool qrCode = false, barcode = false, directPrint = false;
    // 0 in a default-made template, as defaultCopies is in a printer, so code that makes one has
    // to set a number.
    std::int64_t copies = 0;
    bool duplex = false, active = false;
    std::string updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EnterprisePrintTemplate> auto& t) {
    v("id", t.id);
    v("module", t.module);
    v("templateName", t.templateName);
    v("pageSetupId", t.pageSetupId);
    v("printerId", t.printerId);
    v("qrCode", t.qrCode);
    v("barcode", t.barcode);
    v("directPrint", t.directPrint);
    v("copies", t.copies);
    v("duplex", t.duplex);
    v("active", t.active);
    v("updatedAt", t.updatedAt);
}

// Stored and listed only: no check in the program reads these rows.
struct EnterpriseRolePermission {
    std::int64_t id = 0;
    std::string role, module;
    // `remove` and `exportData` stand in for "delete" and "export", which are reserved words in
    // C++; the description maps them to those keys. All flags start as false.
    bool view = false, add = false, edit = false, remove = false, upload = false, scan = false, print = false,
         exportData = false, approve = false, reconcile = false, manageSettings = false;
};

template <class V>
void describe(V& v, json::RecordOf<EnterpriseRolePermission> auto& p) {
    v("id", p.id);
    v("role", p.role);
    v("module", p.module);
    v("view", p.view);
    v("add", p.add);
    v("edit", p.edit);
    // The key differs from the member's name here and at "export" below; whoever reads or sends
    // these rows as JSON must use the keys, not the C++ names.
    v("delete", p.remove);
    v("upload", p.upload);
    v("scan", p.scan);
    v("print", p.print);
    v("export", p.exportData);
    v("approve", p.approve);
    v("reconcile", p.reconcile);
    v("manageSettings", p.manageSettings);
}

// One entry of the enterprise audit log.
struct EnterpriseAuditEvent {
    std::int64_t id = 0;
    // The user is kept as text in the entry itself, so reading the log needs no look-up of another
    // record.
    std::string user, action, module;
    std::int64_t recordId = 0;  // 0: no single record
    // Both values are texts made by auditValue: JSON cut after 4000 bytes, or empty when there is
    // none. A long record's text may stop in the middle, so it is for display and can't be relied
    // on to decode again.
    std::string oldValue, newValue, computerInfo, createdAt;
};

// oldValue and newValue go out as strings that contain JSON, not as nested objects, which is what
// lets a cut text be stored without spoiling the file around it.
template <class V>
void describe(V& v, json::RecordOf<EnterpriseAuditEvent> auto& e) {
    v("id", e.id);
    v("user", e.user);
    v("action", e.action);
    v("module", e.module);
    v("recordId", e.recordId);
    v("oldValue", e.oldValue);
    v("newValue", e.newValue);
    v("computerInfo", e.computerInfo);
    v("createdAt", e.createdAt);
}

}  // namespace qmk
