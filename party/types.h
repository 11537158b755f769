// The party master's records, kept in the main store: parties with their
// bank details and verification state, and the scanned party registers.
// Keys are written in the order the store file has always held them.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace qmk {

struct Party {
    std::int64_t id = 0;
    std::string code, partyType, name, contactPerson, mobile, alternateMobile, email;
    std::string location, village, postOffice, policeStation, district, state, pin;
    // Working bank data.
    std::string accountHolderName, accountNumber, ifsc, bankName, branchName, upiId;
    std::string pan, gstin, verification, status;
    std::int64_t sourceRegisterId = 0;
    std::int64_t sourcePage = 0;
    std::string sourceReference, bankProof;
    // The bank data as they came in, which the manual re-entry is compared with.
    std::string importedAccountHolderName, importedAccountNumber, importedIfsc, importedBankName,
        importedBranchName, importedMobile, importedLocation, importSource;
    // The independent re-entry.
    std::string manualAccountHolderName, manualAccountNumber, manualIfsc, manualBankName, manualBranchName,
        manualMobile, manualLocation;
    std::string verificationResult, verificationNotes, verifiedBy, verifiedAt;
    // Who entered or last changed the bank data (full name and user name):
    // a second person verifies them.
    std::string bankEnteredBy, bankEnteredByUser;
    bool finalSubmitted = false;
    bool paymentAllowed = false;
    std::string notes, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<Party> auto& p) {
    v("id", p.id);
    v("code", p.code);
    v("partyType", p.partyType);
    v("name", p.name);
    v("contactPerson", p.contactPerson);
    v("mobile", p.mobile);
    v("alternateMobile", p.alternateMobile);
    v("email", p.email);
    v("location", p.location);
    v("village", p.village);
    v("postOffice", p.postOffice);
    v("policeStation", p.policeStation);
    v("district", p.district);
    v("state", p.state);
    v("pin", p.pin);
    v("accountHolderName", p.accountHolderName);
    v("accountNumber", p.accountNumber);
    v("ifsc", p.ifsc);
    v("bankName", p.bankName);
    v("branchName", p.branchName);
    v("upiId", p.upiId);
    v("pan", p.pan);
    v("gstin", p.gstin);
    v("verification", p.verification);
    v("status", p.status);
    v("sourceRegisterId", p.sourceRegisterId);
    v("sourcePage", p.sourcePage);
    v("sourceReference", p.sourceReference);
    v("bankProof", p.bankProof);
    v("importedAccountHolderName", p.importedAccountHolderName);
    v("importedAccountNumber", p.importedAccountNumber);
    v("importedIfsc", p.importedIfsc);
    v("importedBankName", p.importedBankName);
    v("importedBranchName", p.importedBranchName);
    v("importedMobile", p.importedMobile);
    v("importedLocation", p.importedLocation);
    v("importSource", p.importSource);
    v("manualAccountHolderName", p.manualAccountHolderName);
    v("manualAccountNumber", p.manualAccountNumber);
    v("manualIfsc", p.manualIfsc);
    v("manualBankName", p.manualBankName);
    v("manualBranchName", p.manualBranchName);
    v("manualMobile", p.manualMobile);
    v("manualLocation", p.manualLocation);
    v("verificationResult", p.verificationResult);
    v("verificationNotes", p.verificationNotes);
    v("verifiedBy", p.verifiedBy);
    v("verifiedAt", p.verifiedAt);
    v("bankEnteredBy", p.bankEnteredBy, json::OmitEmpty);
    v("bankEnteredByUser", p.bankEnteredByUser, json::OmitEmpty);
    v("finalSubmitted", p.finalSubmitted);
    v("paymentAllowed", p.paymentAllowed);
    v("notes", p.notes);
    v("createdAt", p.createdAt);
    v("updatedAt", p.updatedAt);
}

// A scanned party register, its file in the data folder's party_registers.
struct PartyRegisterSource {
    std::int64_t id = 0;
    std::string title, originalName, attachment;
    std::int64_t pageCount = 0;
    std::string reviewStatus, notes, importedAt;
};

template <class V>
void describe(V& v, json::RecordOf<PartyRegisterSource> auto& r) {
    v("id", r.id);
    v("title", r.title);
    v("originalName", r.originalName);
    v("attachment", r.attachment);
    v("pageCount", r.pageCount);
    v("reviewStatus", r.reviewStatus);
    v("notes", r.notes);
    v("importedAt", r.importedAt);
}

// What every start does to a party the store file held: a party saved
// before the bank data were snapshotted gets its snapshot, and a party that
// no Final Submit cleared is blocked for payment and put on hold.
void correctPartyOnLoad(Party& p);

}  // namespace qmk
