/*
 * Cleans a party's bank data, decides when a change to it voids an earlier payment verdict, and
 * creates or updates the stored record. A save normalises the incoming party, asks the index for a
 * duplicate refusal, and then either appends a blocked new party or restores the server-held
 * fields from the stored one before comparing bank data. The index holds list positions rather
 * than pointers, so it has to come from the same list and follow every replacement made in it.
 * Verdict, flags and status move together through the reset and blacklist helpers, which run
 * before the record enters the list.
 */
#include "party/party.h"

#include <algorithm>
#include <utility>

#include "core/clock.h"
#include "core/stored_values.h"
#include "core/text.h"

namespace qmk {

namespace {

bool blank(std::string_view s) { return trimSpace(s).empty(); }

// Ends the mobile in the mobile-and-name key; digits never hold it, so no
// two pairs share a key.
constexpr char kKeySeparator = '\x1f';

// The mobile must already be digits, while the name is trimmed and case folded here, so " Ravi "
// and "RAVI" with one mobile give one key.
std::string mobileNameKey(std::string_view mobileDigits, std::string_view name) {
    std::string key(mobileDigits);
    key.push_back(kKeySeparator);
    key += caseFoldKey(trimSpace(name));
    return key;
}

// The first position in the list whose party has another id than `id`.
template <class Map>
std::size_t firstOther(const Map& map, const std::string& key, const json::List<Party>& parties, std::int64_t id) {
    // The list size stands for "none". It is larger than every real position, so the caller can
    // compare two results directly. Positions are ascending, so the first hit is the earliest
    // party.
    auto it = map.find(key);
    if (it == map.end()) return parties.size();
    for (std::size_t pos : it->second)
        if (parties[pos].id != id) return pos;
    return parties.size();
}

// An updated party returns to its old position, which may lie in the middle: adding 5 to {2, 7}
// has to give {2, 5, 7}, because lookups and erasures rely on the order.
void insertSorted(std::vector<std::size_t>& positions, std::size_t pos) {
    positions.insert(std::lower_bound(positions.begin(), positions.end(), pos), pos);
}

void eraseFrom(std::unordered_map<std::string, std::vector<std::size_t>>& map, const std::string& key,
               std::size_t pos) {
    // An unknown key or position is ignored. The map entry goes last, as `positions` refers into
    // it, and an emptied list is dropped so that no key stays without a party.
    auto it = map.find(key);
    if (it == map.end()) return;
    auto& positions = it->second;
    auto at = std::lower_bound(positions.begin(), positions.end(), pos);
    if (at != positions.end() && *at == pos) positions.erase(at);
    if (positions.empty()) map.erase(it);
}

}  // namespace

// A country prefix survives as digits: "+91 98765" becomes "9198765", which does not equal
// "98765".
std::string normalizePartyDigits(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c >= '0' && c <= '9') out.push_back(c);
    return out;
}

std::string normalizePartyIFSC(std::string_view s) {
    std::string out;
    for (char c : trimSpace(s))
        if (c != ' ') out.push_back(c);
    return toUpperUnicode(out);
}

std::string partyNameKey(std::string_view s) { return nameMatchKey(s); }

bool partyIsBlacklisted(std::string_view status) { return caseFoldKey(status) == "blacklisted"; }

// Both sides are normalised, so a new layout is no change: "12-34" equals "1234". The location is
// part of the snapshot but is not compared, so editing it alone keeps the verdict.
bool partyBankChanged(const Party& stored, const Party& next) {
    return partyNameKey(stored.accountHolderName) != partyNameKey(next.accountHolderName) ||
           normalizePartyDigits(stored.accountNumber) != normalizePartyDigits(next.accountNumber) ||
           normalizePartyIFSC(stored.ifsc) != normalizePartyIFSC(next.ifsc) ||
           partyNameKey(stored.bankName) != partyNameKey(next.bankName) ||
           partyNameKey(stored.branchName) != partyNameKey(next.branchName) ||
           normalizePartyDigits(stored.mobile) != normalizePartyDigits(next.mobile);
}

// The working fields are only read; their cleaned forms go into the snapshot. Call it after those
// fields have their final values, or the snapshot will describe older data.
void resetPartyVerification(Party& p, std::string_view source) {
    p.importedAccountHolderName = std::string(trimSpace(p.accountHolderName));
    p.importedAccountNumber = normalizePartyDigits(p.accountNumber);
    p.importedIfsc = normalizePartyIFSC(p.ifsc);
    p.importedBankName = std::string(trimSpace(p.bankName));
    p.importedBranchName = std::string(trimSpace(p.branchName));
    p.importedMobile = normalizePartyDigits(p.mobile);
    p.importedLocation = std::string(trimSpace(p.location));
    p.importSource = std::string(source);
    // A manual re-entry belongs to the data it was typed against, so none of it may carry over to
    // the new snapshot.
    for (std::string* manual : {&p.manualAccountHolderName, &p.manualAccountNumber, &p.manualIfsc, &p.manualBankName,
                                &p.manualBranchName, &p.manualMobile, &p.manualLocation})
        manual->clear();
    p.verification = "Manual Check Pending";
    p.verificationResult = "Manual bank verification is required before payment.";
    p.verificationNotes.clear();
    p.verifiedBy.clear();
    p.verifiedAt.clear();
    p.finalSubmitted = false;
    p.paymentAllowed = false;
    if (!partyIsBlacklisted(p.status)) p.status = "On Hold";
}

// When both flags are already off there is nothing to take back, and the verification texts stay
// as they were.
bool blockBlacklistedPayment(Party& p) {
    if (!partyIsBlacklisted(p.status) || (!p.paymentAllowed && !p.finalSubmitted)) return false;
    p.verification = "Blacklisted - Payment Blocked";
    p.verificationResult = "The party is blacklisted: no payment is allowed.";
    p.verifiedBy.clear();
    p.verifiedAt.clear();
    p.finalSubmitted = p.paymentAllowed = false;
    return true;
}

void correctPartyOnLoad(Party& p) {
    // This goes first so that a blacklisted party with a verdict has its flags off by the time
    // they are tested below. Its "Blacklisted" text is not among the words replaced there, so it
    // survives.
    blockBlacklistedPayment(p);
    // Fills the snapshot of a record that has a working account number but no imported one. With
    // both blank nothing is copied, and an import source that is already present is kept.
    if (blank(p.importedAccountNumber) && !blank(p.accountNumber)) {
        p.importedAccountHolderName = p.accountHolderName;
        p.importedAccountNumber = normalizePartyDigits(p.accountNumber);
        p.importedIfsc = normalizePartyIFSC(p.ifsc);
        p.importedBankName = p.bankName;
        p.importedBranchName = p.branchName;
        p.importedMobile = normalizePartyDigits(p.mobile);
        p.importedLocation = p.location;
        if (blank(p.importSource)) p.importSource = "Existing record before v3.3.5.2";
    }
    if (p.paymentAllowed || p.finalSubmitted) return;
    // Payment is blocked from here on, so a text such as "Verified" would contradict the flags and
    // is replaced. Other texts, for instance "Manual Check Pending", are left alone.
    const std::string word = caseFoldKey(trimSpace(p.verification));
    if (word.empty() || word == "verified" || word == "pending verification")
        p.verification = "Re-verification Required - Payment Blocked";
    if (blank(p.verificationResult))
        p.verificationResult = "Complete independent manual bank match and Final Submit before payment.";
    if (!partyIsBlacklisted(p.status)) p.status = "On Hold";
}

// ---- duplicate index

PartyIndex::PartyIndex(const json::List<Party>& parties) {
    byID_.reserve(parties.size());
    byAccount_.reserve(parties.size());
    byMobileName_.reserve(parties.size());
    for (std::size_t i = 0; i < parties.size(); ++i) add(parties[i], i);
}

std::optional<std::size_t> PartyIndex::positionOf(std::int64_t id) const {
    // The save treats no position as "create", so a body without an id becomes a new party even if
    // some stored record has id 0.
    if (id == 0) return std::nullopt;
    auto it = byID_.find(id);
    if (it == byID_.end()) return std::nullopt;
    return it->second;
}

// The strings are copies, so the result can outlive the lock. Order matters: an element's index
// becomes the party's position in the index built from it.
std::vector<PartyIndex::Keys> PartyIndex::keysOf(const json::List<Party>& parties) {
    std::vector<Keys> keys;
    keys.reserve(parties.size());
    for (const Party& p : parties) keys.push_back({p.id, p.accountNumber, p.mobile, p.name});
    return keys;
}

PartyIndex::PartyIndex(const std::vector<Keys>& keys) {
    byID_.reserve(keys.size());
    byAccount_.reserve(keys.size());
    byMobileName_.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) add(keys[i].id, keys[i].accountNumber, keys[i].mobile, keys[i].name, i);
}

void PartyIndex::add(const Party& p, std::size_t position) { add(p.id, p.accountNumber, p.mobile, p.name, position); }

void PartyIndex::add(std::int64_t id, std::string_view accountNumber, std::string_view mobile, std::string_view name,
                     std::size_t position) {
    // Positions only grow while an index lives, so the first one stays first.
    byID_.try_emplace(id, position);
    // Values without digits are not indexed, so parties that lack an account number or a mobile
    // never count as duplicates of each other.
    if (std::string account = normalizePartyDigits(accountNumber); !account.empty())
        insertSorted(byAccount_[account], position);
    if (std::string digits = normalizePartyDigits(mobile); !digits.empty())
        insertSorted(byMobileName_[mobileNameKey(digits, name)], position);
}

// Needs the party as it was indexed, since the keys are computed again from its values. The id
// entry stays: an update keeps both the id and the position.
void PartyIndex::remove(const Party& p, std::size_t position) {
    if (std::string account = normalizePartyDigits(p.accountNumber); !account.empty())
        eraseFrom(byAccount_, account, position);
    if (std::string mobile = normalizePartyDigits(p.mobile); !mobile.empty())
        eraseFrom(byMobileName_, mobileNameKey(mobile, p.name), position);
}

std::string PartyIndex::duplicateMessage(const json::List<Party>& parties, const Party& next) const {
    // With an account match at 5 and a mobile match at 2, the mobile message is returned; with
    // both at 2, the account message. A missing mobile match equals the list size, so any account
    // match then wins.
    const std::size_t none = parties.size();
    std::size_t account = none, mobile = none;
    if (!next.accountNumber.empty()) account = firstOther(byAccount_, next.accountNumber, parties, next.id);
    if (!next.mobile.empty()) mobile = firstOther(byMobileName_, mobileNameKey(next.mobile, next.name), parties, next.id);
    // At one position the account test comes first.
    if (account != none && account <= mobile) return "account number already exists for " + parties[account].name;
    if (mobile != none) return "possible duplicate party: " + parties[mobile].name + " with the same mobile number";
    return "";
}

// ---- save

SaveResult savePartyRecordLocked(App& app, Party p, const User& user, PartyIndex& index) {
    // Cleaning comes before the duplicate test because the index is searched by digits-only keys.
    // Both refusals return before an id is drawn or the list is touched.
    p.name = std::string(trimSpace(p.name));
    if (p.name.empty()) return std::unexpected(SaveError{400, "Party name is required"});
    p.mobile = normalizePartyDigits(p.mobile);
    p.alternateMobile = normalizePartyDigits(p.alternateMobile);
    p.accountNumber = normalizePartyDigits(p.accountNumber);
    p.ifsc = normalizePartyIFSC(p.ifsc);
    p.gstin = toUpperUnicode(trimSpace(p.gstin));
    p.pan = toUpperUnicode(trimSpace(p.pan));
    if (p.partyType.empty()) p.partyType = "Vendor / Supplier";
    if (std::string refusal = index.duplicateMessage(app.data.parties, p); !refusal.empty())
        return std::unexpected(SaveError{400, std::move(refusal)});

    const std::string stamp = nowISO();
    auto& parties = app.data.parties;
    const std::optional<std::size_t> found = index.positionOf(p.id);
    // An id that the store does not know also ends up here, and the next free one replaces it. A
    // blank code is derived from it: id 7 gives "PTY00007".
    if (!found) {
        p.id = app.nextIDLocked("party");
        if (blank(p.code)) p.code = "PTY" + zeroPad(p.id, 5);
        const std::string source = blank(p.importSource) ? std::string("Manual entry") : p.importSource;
        // Whatever the body said of the snapshot, the re-entry and the verdict:
        // a new party always starts with payment blocked.
        resetPartyVerification(p, source);
        p.bankEnteredBy = user.fullName;
        p.bankEnteredByUser = user.username;
        p.bankProof.clear();
        p.createdAt = p.updatedAt = stamp;
        // Built before the move, which leaves `p` without dependable contents. The index then
        // reads the party from its place in the list.
        std::string details = p.code + " - " + p.name;
        parties.push_back(std::move(p));
        index.add(parties.back(), parties.size() - 1);
        app.logLocked("Created", kPartyModule, std::move(details), user.fullName);
        return {};
    }

    const std::size_t at = *found;
    const Party& stored = parties[at];
    // From here the stored values replace whatever the body said about proof, snapshot, re-entry
    // and verdict, so a plain save cannot grant payment.
    p.createdAt = stored.createdAt;
    p.bankProof = stored.bankProof;
    p.importedAccountHolderName = stored.importedAccountHolderName;
    p.importedAccountNumber = stored.importedAccountNumber;
    p.importedIfsc = stored.importedIfsc;
    p.importedBankName = stored.importedBankName;
    p.importedBranchName = stored.importedBranchName;
    p.importedMobile = stored.importedMobile;
    p.importedLocation = stored.importedLocation;
    p.importSource = stored.importSource;
    p.manualAccountHolderName = stored.manualAccountHolderName;
    p.manualAccountNumber = stored.manualAccountNumber;
    p.manualIfsc = stored.manualIfsc;
    p.manualBankName = stored.manualBankName;
    p.manualBranchName = stored.manualBranchName;
    p.manualMobile = stored.manualMobile;
    p.manualLocation = stored.manualLocation;
    p.verification = stored.verification;
    p.verificationResult = stored.verificationResult;
    p.verificationNotes = stored.verificationNotes;
    p.verifiedBy = stored.verifiedBy;
    p.verifiedAt = stored.verifiedAt;
    p.finalSubmitted = stored.finalSubmitted;
    p.paymentAllowed = stored.paymentAllowed;
    // Before the reset, so that an empty status keeps a stored "Blacklisted".
    if (p.status.empty()) p.status = stored.status;
    p.bankEnteredBy = stored.bankEnteredBy;
    p.bankEnteredByUser = stored.bankEnteredByUser;
    // Compared after the stored fields are restored, because the reset must overwrite them.
    // Whoever changed the bank data becomes its enterer; otherwise the earlier enterer stays.
    if (partyBankChanged(stored, p)) {
        resetPartyVerification(p, "Manual edit / updated bank data");
        p.bankEnteredBy = user.fullName;
        p.bankEnteredByUser = user.username;
    }
    // Covers a save that only turns the status to blacklisted: the bank data are unchanged, so no
    // reset ran and the stored payment flags were copied over.
    blockBlacklistedPayment(p);
    p.updatedAt = stamp;
    std::string details = p.code + " - " + p.name;
    // `stored` refers to the slot that is about to be overwritten, so the old keys must leave the
    // index first. Afterwards they could no longer be computed, and a freed account number would
    // still be refused.
    index.remove(stored, at);
    parties[at] = std::move(p);
    index.add(parties[at], at);
    app.logLocked("Updated", kPartyModule, std::move(details), user.fullName);
    return {};
}

// The index serves this one save and is built after the body has been read, so an unreadable body
// costs no pass over the list.
SaveResult savePartyLocked(App& app, http::Request& req, const User& user) {
    Party body;
    if (auto r = readStoredJSON(req, body); !r) return std::unexpected(SaveError{400, r.error().message});
    PartyIndex index(app.data.parties);
    return savePartyRecordLocked(app, std::move(body), user, index);
}

}  // namespace qmk
