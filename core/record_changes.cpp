/*
 * Decides whether an edit made from an earlier copy of a record may be stored, and remembers who
 * last changed or deleted records. The save's body is read into a ShownRecord; check compares that
 * with the stored record and returns either the refusal's text or a CheckedEdit. The saver calls
 * stored on the latter after writing, which notes the change and sets any notice header. last_
 * holds the changes and order_ the same keys by first arrival, so the two must be altered
 * together.
 */
#include "core/record_changes.h"

#include "core/clock.h"
#include "core/http.h"

namespace qmk {

namespace {

// "2026-12-18T10:42:05+05:30" as "18/12/2026 at 10:42"; anything else as it is.
std::string whenText(std::string_view iso) {
    auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i)
            if (i >= iso.size() || iso[i] < '0' || iso[i] > '9') return false;
        return true;
    };
    // The digit checks reach index 15 and come first, so iso[10] is read only when the text is
    // long enough.
    if (!(digits(0, 4) && digits(5, 2) && digits(8, 2) && digits(11, 2) && digits(14, 2) && iso[10] == 'T'))
        return std::string(iso);
    return std::string(iso.substr(8, 2)) + "/" + std::string(iso.substr(5, 2)) + "/" + std::string(iso.substr(0, 4)) +
           " at " + std::string(iso.substr(11, 5));
}

// Works byte by byte, so é in UTF-8 becomes %C3%A9. A percent sign is encoded too, which keeps
// decoding unambiguous.
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
            c == ',' || c == ':' || c == ';' || c == '/' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

ShownRecord shownRecord(std::string_view body) {
    ShownRecord s;
    // Returning a fresh value drops fields filled before the failure; its id 0 makes check treat
    // the save as a new record.
    if (!json::decode(body, s, json::Lenient)) return {};
    return s;
}

ShownRecord shownRecordOf(const json::Value& body) {
    ShownRecord s;
    if (!body.is_object() || !json::decodeInto(body, s, json::Lenient)) return {};
    return s;
}

std::expected<CheckedEdit, std::string> RecordChanges::check(std::string_view kind, const ShownRecord& shown,
                                                             const StoredRecord& stored, const User& user) {
    // The id 0 given here makes stored skip noting a change.
    if (!stored.kept || shown.id == 0) return CheckedEdit(this, std::string(kind), 0, user, {});
    const Change* last = find(kind, shown.id);
    if (stored.exists) {
        // Time stamps are compared for equality, not order, so any difference counts as a change.
        const bool sameCopy = shown.updatedAt.empty() || shown.updatedAt == stored.updatedAt;
        // The user's own later save (another tab, a dialog opened before it)
        // is theirs to overwrite.
        const bool ownChange = last && !last->deleted && last->userId == user.id;
        if (sameCopy || ownChange) return CheckedEdit(this, std::string(kind), shown.id, user, {});
        const std::string when = whenText(stored.updatedAt);
        if (last && !last->deleted)
            return std::unexpected(last->user + " changed this record on " + when +
                                   ", after you opened it. Reload it to see that change, then make your edit again.");
        // No name can be given when the change has dropped out of memory or was made before it
        // began.
        return std::unexpected("This record was changed on " + when +
                               ", after you opened it. Reload it to see that change, then make your edit again.");
    }
    // Gone: the saver makes a new record of the edit.
    std::string notice;
    // With neither a remembered deletion nor a time stamp the notice stays empty, and stored sets
    // no header.
    if (last && last->deleted)
        notice = last->user + " had deleted this record on " + whenText(last->at) +
                 "; your edit was saved as a new record.";
    else if (!shown.updatedAt.empty())
        notice = "This record had been deleted meanwhile; your edit was saved as a new record.";
    return CheckedEdit(this, std::string(kind), 0, user, std::move(notice));
}

// The user is held by reference and the RecordChanges by pointer, so both must outlive this
// object.
void CheckedEdit::stored(httplib::Response& res) const {
    if (id_ != 0) changes_->changed(kind_, id_, user_);
    if (!notice_.empty()) res.set_header(kSaveNoticeHeader, percentEncoded(notice_));
}

void RecordChanges::changed(std::string_view kind, std::int64_t id, const User& user) { note(kind, id, user, false); }

void RecordChanges::deleted(std::string_view kind, std::int64_t id, const User& user) { note(kind, id, user, true); }

void RecordChanges::clear() {
    last_.clear();
    order_.clear();
}

void RecordChanges::note(std::string_view kind, std::int64_t id, const User& user, bool deleted) {
    if (id == 0) return;
    Key key{std::string(kind), id};
    // A known key gets its new change but keeps its place in order_. The 4,097th distinct key
    // therefore pushes out the one first noted, not the one longest unchanged.
    auto [it, added] = last_.try_emplace(key);
    it->second = Change{user.id, user.fullName.empty() ? user.username : user.fullName, nowISO(), deleted};
    if (!added) return;
    order_.push_back(std::move(key));
    if (order_.size() > kKept) {
        // The map entry goes first, as its key is read from the front of the queue.
        last_.erase(order_.front());
        order_.pop_front();
    }
}

// The pointer is good only until a later note or clear erases the entry.
const RecordChanges::Change* RecordChanges::find(std::string_view kind, std::int64_t id) const {
    auto it = last_.find(Key{std::string(kind), id});
    return it == last_.end() ? nullptr : &it->second;
}

void writeSaveConflict(httplib::Response& res, std::string_view message) {
    res.set_header(kSaveConflictHeader, "1");
    http::writeError(res, 409, message);
}

}  // namespace qmk
