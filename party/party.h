// The party record's rules: the keys bank data are compared by, the
// verification reset and the one create-and-update path of a party.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "party/types.h"
#include "records/save.h"
#include "records/store.h"

namespace qmk {

inline constexpr const char* kPartyModule = "Party Master";

// The ASCII digits 0-9 of the text, in order.
std::string normalizePartyDigits(std::string_view s);
// Trimmed, inner spaces (U+0020) dropped, upper-cased.
std::string normalizePartyIFSC(std::string_view s);
// The key a holder, bank or branch name is compared by, in the match and
// in the bank-change test: every letter, mark and digit of every script,
// case folded; spaces and punctuation do not count.
std::string partyNameKey(std::string_view s);

// Whether the bank data that a verification compares differ between the
// stored party and the new one.
bool partyBankChanged(const Party& stored, const Party& next);

// Snapshots the working bank data as the imported data, records where they
// came from and blocks payment until a new manual match and Final Submit.
void resetPartyVerification(Party& p, std::string_view source);

// "Blacklisted" in any letter case, as stored (not trimmed): the status
// that no reset or verdict changes.
bool partyIsBlacklisted(std::string_view status);
// A blacklisted party is never payment-allowed: takes back a Final Submit
// that a blacklisted party holds. Whether it did.
bool blockBlacklistedPayment(Party& p);

// The duplicate rules of a save, answered from hash indexes of the stored
// parties instead of a scan per save: imports check thousands of rows.
class PartyIndex {
public:
    // Built once from the stored list; kept in step by savePartyRecordLocked.
    explicit PartyIndex(const json::List<Party>& parties);

    // What the index reads of each stored party, in list order: copied in a
    // moment under a read lock, so that an import builds its index with no
    // lock held, for as long as the store's revision stays the same.
    struct Keys {
        std::int64_t id = 0;
        std::string accountNumber, mobile, name;
    };
    static std::vector<Keys> keysOf(const json::List<Party>& parties);
    explicit PartyIndex(const std::vector<Keys>& keys);

    // The refusal for a party with these (normalised) values, or "" when no
    // stored party other than one with the same id trips a rule. The first
    // stored party in list order decides, and for it the account test comes
    // first.
    std::string duplicateMessage(const json::List<Party>& parties, const Party& next) const;

    // Where the first party with this id stands, or nullopt (always for 0).
    std::optional<std::size_t> positionOf(std::int64_t id) const;

    void add(const Party& p, std::size_t position);
    void remove(const Party& p, std::size_t position);

private:
    void add(std::int64_t id, std::string_view accountNumber, std::string_view mobile, std::string_view name,
             std::size_t position);

    using Positions = std::vector<std::size_t>;  // ascending
    std::unordered_map<std::int64_t, std::size_t> byID_;
    std::unordered_map<std::string, Positions> byAccount_;
    std::unordered_map<std::string, Positions> byMobileName_;
};

// Validates, normalises and creates or updates one party, and adds its
// activity entry. The caller holds the App's write lock and saves; `index`
// was built from the store's parties under the same lock. On a refusal the
// store, its counters and the index are unchanged.
SaveResult savePartyRecordLocked(App& app, Party body, const User& user, PartyIndex& index);

}  // namespace qmk
