// The manifests of the letter pack and the GST data pack, decoded
// leniently: keys in any letter case, unknown keys ignored, null and absent
// keys empty; a value of the wrong type fails the decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audit/types.h"
#include "core/json.h"

namespace qmk {

// Gives the two pack manifests their C++ shape: plain records, each with a describe template that
// pairs JSON keys with members, so that json::decode can fill them. LetterDataPack and GSTDataPack
// are the roots, and their lists and nested records are filled through the describe of each
// element type. Records refer to each other by codes, and to scans or PDFs by archive path, never
// by store ids, so an importer has to resolve both. A decode that succeeds does not prove the
// right kind of manifest, which is why each root carries a format string to compare with the
// constants here.
inline constexpr const char* kLetterPackFormat = "Quillmark-LetterDataPack";
// Differs from the letter pack's string, and that difference is what tells the kinds apart: a GST
// manifest given to the letter import could decode with its own keys ignored, and is then refused
// on its format.
inline constexpr const char* kGSTPackFormat = "quillmark-gst-pack";

// Identified by gstUnitCode and code together, as one code may occur under several units.
struct LetterPackContractor {
    std::string gstUnitCode, code, name, contactPerson, phone, email, address, workType;
    // An absent key leaves false, and the letter import copies the value, so a contractor comes in
    // inactive unless the manifest says true.
    bool active = false;
};

// The member list and this list have to be kept in step: a member without a line here stays at its
// default, and its key in the manifest is ignored as unknown.
template <class V>
void describe(V& v, json::RecordOf<LetterPackContractor> auto& r) {
    v("gstUnitCode", r.gstUnitCode);
    v("code", r.code);
    v("name", r.name);
    v("contactPerson", r.contactPerson);
    v("phone", r.phone);
    v("email", r.email);
    v("address", r.address);
    v("workType", r.workType);
    v("active", r.active);
}

// gstUnitCode and fileCode identify the file and are needed for it to be imported. contractorCode
// may be empty or unknown, and the file is then stored without a contractor.
struct LetterPackDocumentFile {
    std::string gstUnitCode, contractorCode, fileCode, fileName, head, description;
    bool active = false;
};

template <class V>
void describe(V& v, json::RecordOf<LetterPackDocumentFile> auto& r) {
    v("gstUnitCode", r.gstUnitCode);
    v("contractorCode", r.contractorCode);
    v("fileCode", r.fileCode);
    v("fileName", r.fileName);
    v("head", r.head);
    v("description", r.description);
    v("active", r.active);
}

// attachment and receivingAttachment: archive paths of the scans.
struct LetterPackLetter {
    // Dates are plain text and are not checked by the decode. letterNo and letterDate together
    // decide whether a letter is already stored, and an empty direction, category or status is
    // given a default by the import.
    std::string letterNo, letterDate, direction, category, head, subject, senderReceiver, address, deliveryMode, sentDetails, deliveredBy, receivingPerson, receivingDate, receivingDetails, acknowledgementNo, status, followUpDate, notes;
    std::string attachment, receivingAttachment;
    // Only the unit has to be found for the letter to be imported; an unknown contractor or
    // document file code leaves that link at 0.
    std::string gstUnitCode, contractorCode, documentFileCode;
};

template <class V>
void describe(V& v, json::RecordOf<LetterPackLetter> auto& r) {
    v("letterNo", r.letterNo);
    v("letterDate", r.letterDate);
    v("direction", r.direction);
    v("category", r.category);
    v("head", r.head);
    v("subject", r.subject);
    v("senderReceiver", r.senderReceiver);
    v("address", r.address);
    v("deliveryMode", r.deliveryMode);
    v("sentDetails", r.sentDetails);
    v("deliveredBy", r.deliveredBy);
    v("receivingPerson", r.receivingPerson);
    v("receivingDate", r.receivingDate);
    v("receivingDetails", r.receivingDetails);
    v("acknowledgementNo", r.acknowledgementNo);
    v("status", r.status);
    v("followUpDate", r.followUpDate);
    v("notes", r.notes);
    v("attachment", r.attachment);
    v("receivingAttachment", r.receivingAttachment);
    v("gstUnitCode", r.gstUnitCode);
    v("contractorCode", r.contractorCode);
    v("documentFileCode", r.documentFileCode);
}

// The letter import refuses a pack with no letters, while the other three lists may be empty when
// the store already holds what the letters refer to.
struct LetterDataPack {
    std::string format, version, packName, sourceFile;
    // Uses the store's own record type, so a manifest can carry fields such as an id; the import
    // gives each added unit a new one.
    json::List<GSTUnit> gstUnits;
    json::List<LetterPackContractor> contractors;
    json::List<LetterPackDocumentFile> documentFiles;
    json::List<LetterPackLetter> letters;
};

template <class V>
void describe(V& v, json::RecordOf<LetterDataPack> auto& r) {
    v("format", r.format);
    v("version", r.version);
    v("packName", r.packName);
    v("sourceFile", r.sourceFile);
    v("gstUnits", r.gstUnits);
    v("contractors", r.contractors);
    v("documentFiles", r.documentFiles);
    v("letters", r.letters);
}

// certificateFile: the archive path of the certificate. A profile field the
// manifest leaves out (or sends as null) is nothing: the stored unit keeps
// its own.
struct GSTPackUnit {
    // Optional keeps "not sent" apart from "sent empty": a manifest with "tradeName": "" yields an
    // empty string, one without the key yields nullopt.
    std::optional<std::string> code, legalName, tradeName;
    // Not optional, so an absent GSTIN reads as an empty string and has to be tested as such.
    std::string gstin;
    std::optional<std::string> pan, state, stateCode, address, registrationType, registrationStatus, effectiveFrom,
        effectiveTo;
    // Three states: true, false and not sent. A plain bool would turn a missing key into false and
    // could switch off a stored unit.
    std::optional<bool> defaultGST, active;
    std::string legacyGSTIN, certificateFile;
};

template <class V>
void describe(V& v, json::RecordOf<GSTPackUnit> auto& r) {
    v("code", r.code);
    v("legalName", r.legalName);
    v("tradeName", r.tradeName);
    v("gstin", r.gstin);
    v("pan", r.pan);
    v("state", r.state);
    v("stateCode", r.stateCode);
    v("address", r.address);
    v("registrationType", r.registrationType);
    v("registrationStatus", r.registrationStatus);
    v("effectiveFrom", r.effectiveFrom);
    v("effectiveTo", r.effectiveTo);
    v("defaultGST", r.defaultGST);
    v("active", r.active);
    v("legacyGSTIN", r.legacyGSTIN);
    v("certificateFile", r.certificateFile);
}

// file is not read: the certificate file is the unit's certificateFile.
struct GSTPackCertificate {
    std::string name, number, type, issueDate, expiryDate, responsible, file, notes;
};

template <class V>
void describe(V& v, json::RecordOf<GSTPackCertificate> auto& r) {
    v("name", r.name);
    v("number", r.number);
    v("type", r.type);
    v("issueDate", r.issueDate);
    v("expiryDate", r.expiryDate);
    v("responsible", r.responsible);
    v("file", r.file);
    v("notes", r.notes);
}

// The invoice part that a purchase bill and a GSTR-2B entry share.
struct GSTPackInvoice {
    std::string vendorGSTIN, vendorName, invoiceNo, invoiceDate;
    // An absent amount reads as 0, so a missing igst and an igst of 0 look alike.
    double taxableValue = 0, igst = 0, cgst = 0, sgst = 0, cess = 0, totalValue = 0;
};

// Constrained with RecordWith rather than RecordOf so that records derived from GSTPackInvoice are
// accepted. It hands over the shared keys one by one, which keeps them flat: invoiceNo stands
// beside bookMonth in the JSON, not inside a nested object.
template <class V>
void describeInvoice(V& v, json::RecordWith<GSTPackInvoice> auto& r) {
    v("vendorGSTIN", r.vendorGSTIN);
    v("vendorName", r.vendorName);
    v("invoiceNo", r.invoiceNo);
    v("invoiceDate", r.invoiceDate);
    v("taxableValue", r.taxableValue);
    v("igst", r.igst);
    v("cgst", r.cgst);
    v("sgst", r.sgst);
    v("cess", r.cess);
    v("totalValue", r.totalValue);
}

// attachment: the archive path of the voucher PDF.
struct GSTPackPurchase : GSTPackInvoice {
    std::string bookMonth, voucherNo, entrySource, attachment, sourceOwnGSTIN, notes, analysisStatus;
    std::string portalInvoiceNo, portalInvoiceDate, portalReturnMonth;
    // 0 when the manifest gives no page.
    std::int64_t sourcePage = 0;
};

template <class V>
void describe(V& v, json::RecordOf<GSTPackPurchase> auto& r) {
    v("bookMonth", r.bookMonth);
    // Covers the ten inherited members; without this call a bill would decode with no vendor,
    // number, date or amounts.
    describeInvoice(v, r);
    v("voucherNo", r.voucherNo);
    v("entrySource", r.entrySource);
    v("attachment", r.attachment);
    v("sourcePage", r.sourcePage);
    v("sourceOwnGSTIN", r.sourceOwnGSTIN);
    v("notes", r.notes);
    v("analysisStatus", r.analysisStatus);
    v("portalInvoiceNo", r.portalInvoiceNo);
    v("portalInvoiceDate", r.portalInvoiceDate);
    v("portalReturnMonth", r.portalReturnMonth);
}

// Each entry names its own returnMonth, so one pack can hold entries of several months.
struct GSTPack2B : GSTPackInvoice {
    std::string returnMonth, filingDate, itcAvailability;
};

template <class V>
void describe(V& v, json::RecordOf<GSTPack2B> auto& r) {
    v("returnMonth", r.returnMonth);
    describeInvoice(v, r);
    v("filingDate", r.filingDate);
    v("itcAvailability", r.itcAvailability);
}

// One pack describes one unit: a single profile and certificate, with any number of bills and
// entries beside them.
struct GSTDataPack {
    std::string format, version, createdAt, name, profileWarning;
    // If the key is missing, this stays a default unit with an empty gstin and every optional
    // field unset, and the decode does not fail for it.
    GSTPackUnit gstUnit;
    GSTPackCertificate certificate;
    json::List<GSTPackPurchase> purchaseBills;
    json::List<GSTPack2B> gstr2bEntries;
};

// The nested unit and certificate, and the elements of both lists, are decoded through their own
// describe above, so a new key in one of them is added there and not here.
template <class V>
void describe(V& v, json::RecordOf<GSTDataPack> auto& r) {
    v("format", r.format);
    v("version", r.version);
    v("createdAt", r.createdAt);
    v("name", r.name);
    v("profileWarning", r.profileWarning);
    v("gstUnit", r.gstUnit);
    v("certificate", r.certificate);
    v("purchaseBills", r.purchaseBills);
    v("gstr2bEntries", r.gstr2bEntries);
}
}  // namespace qmk
