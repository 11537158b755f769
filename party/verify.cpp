/*
 * Compares a party's independently typed bank details with those held for it and decides whether
 * payment may go ahead. The handler checks method, right and body, then under the store lock fills
 * a copy of the party with the typed values and hands it to the comparison. The mandatory
 * mismatches that come back decide between a block, a match awaiting Final Submit and clearance;
 * optional ones only add to the result text. The copy replaces the stored record once no check has
 * refused it, and is then logged and saved before the reply.
 */
#include <mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/record_lists.h"
#include "core/stored_values.h"
#include "core/text.h"
#include "party/handlers.h"

namespace qmk {

namespace {

// The imported field, or the working one when the snapshot holds nothing.
const std::string& reference(const std::string& imported, const std::string& working) {
    // A snapshot of blanks alone counts as holding nothing. The result refers to one of the two
    // arguments, so both must outlive it.
    return trimSpace(imported).empty() ? working : imported;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// A match without Final Submit answers mandatoryMatched true and paymentAllowed false. ok stays
// true on a mismatch as well, because a mismatch is saved and answered with 200.
struct VerifyReply {
    bool mandatoryMatched = false;
    bool ok = true;
    Party party;
    bool paymentAllowed = false;
};

template <class V>
void describe(V& v, json::RecordOf<VerifyReply> auto& r) {
    v("mandatoryMatched", r.mandatoryMatched);
    v("ok", r.ok);
    v("party", r.party);
    v("paymentAllowed", r.paymentAllowed);
}

}  // namespace

PartyComparison comparePartyBankData(const Party& p) {
    using Key = std::string (*)(std::string_view);
    struct Field {
        const char* name;
        const std::string& manual;
        const std::string& reference;
        Key key;
        bool mandatory;
    };
    // The order here is the order of the names in the stored result text. The entries refer to
    // strings inside p, so nothing is copied.
    const Field fields[] = {
        {"Account holder name", p.manualAccountHolderName,
         reference(p.importedAccountHolderName, p.accountHolderName), partyNameKey, true},
        {"Account number", p.manualAccountNumber, reference(p.importedAccountNumber, p.accountNumber),
         normalizePartyDigits, true},
        {"IFSC code", p.manualIfsc, reference(p.importedIfsc, p.ifsc), normalizePartyIFSC, true},
        {"Mobile number", p.manualMobile, reference(p.importedMobile, p.mobile), normalizePartyDigits, false},
        {"Bank name", p.manualBankName, reference(p.importedBankName, p.bankName), partyNameKey, false},
        {"Branch name", p.manualBranchName, reference(p.importedBranchName, p.branchName), partyNameKey, false},
    };
    PartyComparison out;
    for (const Field& f : fields) {
        // Both sides go through the same key function, so only differences that survive it count.
        // With no reference, the IFSC code is reported whatever was typed, while the mobile number
        // is passed over.
        const std::string want = f.key(f.reference);
        // Nothing to compare with: a mandatory field cannot match, an optional one need not.
        const bool matched = want.empty() ? !f.mandatory : want == f.key(f.manual);
        if (!matched) (f.mandatory ? out.mandatory : out.optional).push_back(f.name);
    }
    return out;
}

void handlePartyVerify(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "parties")) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = partyPathID(req, "/api/party-verify/");
    PartyVerificationRequest body;
    // A body that was cut is refused even if the part that arrived would parse.
    const std::string text = req.readBody(http::kJSONBodyLimit);
    const bool decoded = !req.bodyWasCut() && json::decode(text, body, json::Strict).has_value();
    if (id < 1 || !decoded) return http::writeError(res, 400, "Invalid verification request");
    if (auto problem = storedValueProblemInText(text)) return http::writeError(res, 400, *problem);

    // Taken only after the body is read, so a slow sender does not hold up the store. It is held
    // to the end because stored points into the party list.
    std::unique_lock lock(app.mu);
    Party* stored = findByID(app.data.parties, id);
    if (!stored) return http::writeError(res, 404, "Party not found");
    if (body.finalSubmit && partyIsBlacklisted(stored->status))
        return http::writeError(res, 400, "A blacklisted party cannot be cleared for payment");
    // The person who typed the account in cannot also release payment to it.
    if (body.finalSubmit && !stored->bankEnteredByUser.empty() && stored->bankEnteredByUser == user.username)
        return http::writeError(res, 403,
                                "You entered or last changed these bank details, so a second person must verify "
                                "them and make the Final Submit.");
    // Work on a copy: the refusal for a missing confirmation below then leaves the stored party as
    // it was.
    Party p = *stored;
    p.manualAccountHolderName = std::string(trimSpace(body.manualAccountHolderName));
    p.manualAccountNumber = normalizePartyDigits(body.manualAccountNumber);
    p.manualIfsc = normalizePartyIFSC(body.manualIfsc);
    p.manualBankName = std::string(trimSpace(body.manualBankName));
    p.manualBranchName = std::string(trimSpace(body.manualBranchName));
    p.manualMobile = normalizePartyDigits(body.manualMobile);
    p.manualLocation = std::string(trimSpace(body.manualLocation));
    p.verificationNotes = std::string(trimSpace(body.notes));

    const PartyComparison c = comparePartyBankData(p);
    const bool matched = c.mandatory.empty();
    if (matched && body.finalSubmit && !body.confirmed)
        return http::writeError(res, 400, "Confirm independent bank verification before Final Submit");
    // Final Submit on a mismatch is not refused; it has no effect, and the mismatch is saved.
    const bool final = matched && body.finalSubmit;
    if (!matched) {
        p.verification = "Mismatch - Payment Blocked";
        // With the account number and branch differing this reads "Mismatch in: Account number.
        // Review also: Branch name".
        p.verificationResult = "Mismatch in: " + joined(c.mandatory);
        if (!c.optional.empty()) p.verificationResult += ". Review also: " + joined(c.optional);
    } else {
        p.verification = final ? "Verified - Final Submitted" : "Matched - Final Submit Pending";
        p.verificationResult = final
                                   ? "Imported bank details and independently entered manual bank details matched."
                                   : "Mandatory bank fields matched. Final Submit is still required before payment.";
        if (!c.optional.empty()) p.verificationResult += " Optional review: " + joined(c.optional);
        if (final && !p.bankEnteredBy.empty())
            p.verificationResult += " Bank details entered by " + p.bankEnteredBy + "; verified by " + user.fullName + ".";
    }
    // Both flags are rewritten each time, so a later check without Final Submit withdraws an
    // earlier clearance.
    p.finalSubmitted = p.paymentAllowed = final;
    const std::string stamp = nowISO();
    p.verifiedBy = final ? user.fullName : "";
    p.verifiedAt = final ? stamp : "";
    if (!partyIsBlacklisted(p.status)) p.status = final ? "Active" : "On Hold";
    p.updatedAt = stamp;
    *stored = p;
    app.recordChanges.changed("parties", p.id, user);
    app.logLocked("Bank verification", kPartyModule, p.code + " - " + p.name + " - " + p.verification,
                  user.fullName);
    // A failed save puts the store back as the file holds it, so no payment
    // permission outlives it in memory.
    if (auto w = app.saveLocked(); !w) return http::writeError(res, 500, w.error().message);
    VerifyReply reply;
    reply.mandatoryMatched = matched;
    reply.paymentAllowed = p.paymentAllowed;
    reply.party = std::move(p);
    http::writeJSON(res, 200, reply);
}

}  // namespace qmk
