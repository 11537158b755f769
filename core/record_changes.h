// Saves made from an older copy of a record. A save names the record as its
// page showed it (id and updatedAt); each store remembers who last changed
// and who deleted its records lately, so that a save over someone else's
// newer change is refused with who made it and when, and an edit of a
// record deleted meanwhile, saved as a new record, says who deleted it.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/shared_records.h"

namespace httplib {
struct Response;
}

namespace qmk {

// The record a save's body names; id 0 names none, a blank time stamp is an
// older client's save and checks nothing.
struct ShownRecord {
    std::int64_t id = 0;
    std::string updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<ShownRecord> auto& s) {
    v("id", s.id);
    v("updatedAt", s.updatedAt);
}

ShownRecord shownRecord(std::string_view body);
ShownRecord shownRecordOf(const json::Value& body);

// The stored record a save names. `kept`: the kind is one whose edits are
// checked; `exists`: a record has the id.
struct StoredRecord {
    bool kept = false;
    bool exists = false;
    std::string updatedAt;
};

template <class T>
StoredRecord storedRecord(const json::List<T>& list, std::int64_t id) {
    StoredRecord s{true, false, {}};
    if (id == 0) return s;
    for (const T& r : list) {
        if (r.id != id) continue;
        s.exists = true;
        if constexpr (requires { r.updatedAt; }) s.updatedAt = r.updatedAt;
        return s;
    }
    return s;
}

// The reply headers: a notice the page shows with its toast, and the mark of
// a refusal the page offers to reload for. The notice is percent-encoded
// UTF-8, as headers carry only ASCII.
inline constexpr const char* kSaveNoticeHeader = "X-Save-Notice";
inline constexpr const char* kSaveConflictHeader = "X-Save-Conflict";

class RecordChanges;

// A save that passed the check, until it is stored.
class CheckedEdit {
public:
    // Once the saver has stored the change (under the same lock): the change
    // is remembered as the user's, and the reply carries the notice.
    void stored(httplib::Response& res) const;

private:
    friend class RecordChanges;
    CheckedEdit(RecordChanges* changes, std::string kind, std::int64_t id, const User& user, std::string notice)
        : changes_(changes), kind_(std::move(kind)), id_(id), user_(user), notice_(std::move(notice)) {}
    RecordChanges* changes_;
    std::string kind_;
    std::int64_t id_;  // the edited record, 0 for a new one
    const User& user_;
    std::string notice_;
};

// Each store's memory of its last changes, bounded; used under the store's
// write lock. It starts empty with each run and each restore, so a change
// made before either is refused without a name.
class RecordChanges {
public:
    static constexpr std::size_t kKept = 4096;

    // Refuses (the 409's text) an edit of a copy that someone else has
    // changed since; passes new records, older clients and edits of deleted
    // records, the last with a notice for the reply.
    std::expected<CheckedEdit, std::string> check(std::string_view kind, const ShownRecord& shown,
                                                  const StoredRecord& stored, const User& user);
    void changed(std::string_view kind, std::int64_t id, const User& user);
    void deleted(std::string_view kind, std::int64_t id, const User& user);
    void clear();

private:
    struct Change {
        std::int64_t userId = 0;
        std::string user, at;
        bool deleted = false;
    };
    using Key = std::pair<std::string, std::int64_t>;
    void note(std::string_view kind, std::int64_t id, const User& user, bool deleted);
    const Change* find(std::string_view kind, std::int64_t id) const;

    std::map<Key, Change, std::less<>> last_;
    std::deque<Key> order_;
};

// Writes the refusal of a save made from an older copy.
void writeSaveConflict(httplib::Response& res, std::string_view message);

}  // namespace qmk
