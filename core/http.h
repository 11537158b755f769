// Requests and replies: the thin layer every handler of the program uses.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/json.h"

namespace qmk::http {

inline constexpr std::size_t kJSONBodyLimit = 2u << 20;  // 2 MiB

// Room a form may take beside its file parts: the text fields and the part
// headers.
inline constexpr std::uint64_t kFormRoomBytes = 1u << 20;

// Work that waits on outside programs or devices runs on threads of its own,
// a few per kind, so that it never keeps other requests waiting; so do
// password checks, whose cost anyone who can connect may ask for.
enum class Lane { Handlers, Scanner, OCR, Printers, FileManager, Passwords };

// How a route takes its request body. Every body is gathered whole by the
// connection layer before the handler runs, so a slow sender holds no worker
// thread: in memory up to `limit` (JSON and other small bodies), or into a
// file in the data folder up to the route's own limit (uploads). A body that
// says it is longer is handed on unread, for the handler to refuse.
struct Body {
    enum class Kept { Memory, File };
    Kept kept = Kept::Memory;
    std::uint64_t limit = kJSONBodyLimit;
    // For a limit that changes (a setting): asked as each body begins.
    std::function<std::uint64_t()> limitNow;
    Lane lane = Lane::Handlers;

    std::uint64_t currentLimit() const { return limitNow ? limitNow() : limit; }

    static const Body JSON;
    static Body memory(std::uint64_t limit) { return Body{Kept::Memory, limit, {}, Lane::Handlers}; }
    // A multipart form whose file parts may be `maxFileBytes` each.
    static Body upload(std::uint64_t maxFileBytes) {
        return Body{Kept::File, maxFileBytes + kFormRoomBytes, {}, Lane::Handlers};
    }
    static Body upload(std::function<std::uint64_t()> maxFileBytes) {
        return Body{Kept::File, 0, [f = std::move(maxFileBytes)] { return f() + kFormRoomBytes; }, Lane::Handlers};
    }
    Body in(Lane l) const {
        Body b = *this;
        b.lane = l;
        return b;
    }
};
inline const Body Body::JSON{};

// A body the connection layer gathered whole into a file, which lasts
// until the reply is made: its handler may read it there, in place, instead
// of through the request.
struct BodyFile {
    std::string path;
    std::uint64_t size = 0;
    bool taken = false;  // the handler read the body from the file
};

class Request {
public:
    Request(const httplib::Request& raw, const httplib::ContentReader* reader, BodyFile* bodyFile = nullptr)
        : raw_(raw), reader_(reader), bodyFile_(bodyFile) {}

    const std::string& method() const { return raw_.method; }
    const std::string& path() const { return raw_.path; }
    std::string header(const char* name) const { return raw_.get_header_value(name); }
    bool hasHeader(const char* name) const { return raw_.has_header(name); }
    std::string query(const char* name) const { return raw_.get_param_value(name); }
    const httplib::Request& raw() const { return raw_; }

    // The length the request gives for its body; nullopt for a chunked one.
    std::optional<std::uint64_t> declaredLength() const;

    // The body, at most `limit` bytes. A body that says it is longer is not
    // read at all, one that turns out longer is cut there; either way the
    // rest stays unread and the connection is closed after the reply.
    std::string readBody(std::size_t limit);
    // Reads the body now, so that the next readBody hands it out without
    // waiting on the network: writers call this before they take a lock.
    void readBodyAhead(std::size_t limit);
    // What readBodyAhead read, still to be handed out; empty otherwise.
    std::string_view bodyAhead() const { return ahead_ ? std::string_view(*ahead_) : std::string_view(); }
    // Leaves the body unread; the connection is closed after the reply.
    void refuseBody();
    bool bodyWasCut() const { return cut_; }
    // Nothing of the body is left on the connection: it was read to its end,
    // or there was none.
    bool bodyDone() const;

    // Streams a multipart body: onPart is called at each part's start, onData
    // with its bytes; either returning false stops the read. False when the
    // body is not multipart or could not be read to its end.
    bool readMultipart(const std::function<bool(const httplib::MultipartFormData&)>& onPart,
                       const std::function<bool(const char*, std::size_t)>& onData);
    bool isMultipart() const { return raw_.is_multipart_form_data(); }

    // The file the body lies in, while nothing of it has been read otherwise.
    const BodyFile* bodyFile() const { return consumed_ ? nullptr : bodyFile_; }
    // The body was read from its file: it counts as read to its end.
    void takeBodyFile();

    // Whether nobody waits for this reply any more: the client closed its
    // connection, or a check added by whoever admitted the request (the
    // session ended) says so. For long work, which then stops.
    bool gone() const {
        for (const auto& check : goneChecks_)
            if (check()) return true;
        return false;
    }
    void alsoGoneWhen(std::function<bool()> check) { goneChecks_.push_back(std::move(check)); }

private:
    const httplib::Request& raw_;
    const httplib::ContentReader* reader_;
    BodyFile* bodyFile_;
    bool consumed_ = false;
    bool cut_ = false;
    std::optional<std::string> ahead_;
    std::vector<std::function<bool()>> goneChecks_;
};

using Response = httplib::Response;
using Handler = std::function<void(Request&, Response&)>;

// A JSON reply: one line and a newline. A value that cannot be encoded (a
// non-finite number) becomes a 500 error reply instead.
void writeEncoded(Response& res, int status, Result<std::string> encoded);
template <class T>
void writeJSON(Response& res, int status, const T& value) {
    writeEncoded(res, status, json::encode(value));
}
// A save's reply that carries the record as it was stored, with its id:
// {"id": ..., "ok": true, "record": {...}}. The page shows the change from
// it before it reads the state again. Encoded while the store's lock is
// held; sent once the change is saved.
template <class T>
struct SavedRecord {
    const T& record;
};

template <class V, class T>
void describe(V& v, const SavedRecord<T>& r) {
    const std::int64_t id = r.record.id;
    const bool ok = true;
    v("id", id);
    v("ok", ok);
    v("record", r.record);
}

template <class T>
Result<std::string> encodeSaved(const T& record) {
    return json::encode(SavedRecord<T>{record});
}

// A JSON reply sent from pieces that replies share (a cached state),
// in order and without copying them; `keep` holds them until it is sent.
void writeJSONPieces(Response& res, int status, std::vector<std::string_view> pieces,
                     std::shared_ptr<const void> keep);

// A validator of a reply derived from a store: the store's revision, the
// key that picks the text's view (role, day) and the caller's own pieces.
// Each process has tags of its own, so none kept from an earlier run (or a
// restore's store at the same revision) can match.
std::string storeReplyTag(std::uint64_t revision, std::int64_t view, std::initializer_list<std::string_view> own = {});
// Marks the reply with `tag`; when the request's If-None-Match names it,
// answers 304 with no body and returns true, and the caller sends nothing.
bool answeredUnchanged(const Request& req, Response& res, const std::string& tag);
// The tags the request's If-None-Match names, as it gives them.
std::vector<std::string> askedTags(const Request& req);
// The revision in a tag storeReplyTag made in this process for `view`.
std::optional<std::uint64_t> storeTagRevision(std::string_view tag, std::int64_t view);

// {"error": message}
void writeError(Response& res, int status, std::string_view message);
// {"ok": true}
void writeOK(Response& res);
void writeText(Response& res, int status, std::string_view body);
// The plain-text reply of a path that no route takes.
void writeNotFound(Response& res);

// Holds this reply back for `wait` before it is sent. Under the connection
// layer no thread waits meanwhile; elsewhere the calling thread sleeps.
void delayReply(std::chrono::milliseconds wait);
namespace detail {
// Set by the connection layer for its worker threads; true when it took the wait.
using DelayHook = bool (*)(std::chrono::milliseconds);
void setDelayHook(DelayHook hook);

// A decoder message without the pieces of the body it quoted.
std::string withoutBodyText(std::string message);
}  // namespace detail

// Decodes one JSON value from the body (at most 2 MiB) into the target:
// keys matched without regard to case, unknown keys refused. A longer body
// fails as a cut one would, and no message repeats the body.
template <class T>
Result<void> readJSON(Request& req, T& target) {
    std::string body = req.readBody(kJSONBodyLimit);
    if (req.bodyWasCut()) return fail("unexpected EOF");
    auto decoded = json::decode(body, target, json::Strict);
    if (!decoded) return fail(detail::withoutBodyText(std::move(decoded.error().message)));
    return decoded;
}

// The path of a request after its route's prefix.
std::string_view pathAfter(const Request& req, std::string_view prefix);

// The two parts of "<prefix><kind>/<id>"; nullopt for any other shape
// (no "/", or more than one).
std::optional<std::pair<std::string_view, std::string_view>> splitKindAndID(std::string_view path,
                                                                              std::string_view prefix);

}  // namespace qmk::http
