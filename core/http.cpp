/*
 * Reads request bodies under a size limit, writes JSON and text replies, and lets a client skip a
 * reply it already holds. Body reads share consumed_, cut_ and ahead_: the first reader uses the
 * body up, and bodyDone tells whether anything was left or lost. For conditional replies,
 * storeReplyTag builds a tag, answeredUnchanged compares it with the request's tags, and
 * storeTagRevision reads the revision back out of one.
 */
#include "core/http.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <algorithm>
#include <utility>

#include "core/text.h"

namespace qmk::http {

// No value means a chunked body, whose size is unknown until it is read. A missing Content-Length
// gives 0, which bodyDone takes as nothing to read.
std::optional<std::uint64_t> Request::declaredLength() const {
    // As the HTTP library reads them: a chunked body has no length, a
    // missing or unreadable length is none.
    if (equalFoldASCII(httplib::detail::get_header_value(raw_.headers, "Transfer-Encoding", 0, ""), "chunked"))
        return std::nullopt;
    const std::string length = raw_.get_header_value("Content-Length");
    return length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
}

std::string Request::readBody(std::size_t limit) {
    // ahead_ stays set but is now empty, so a second call gets an empty string. This call's limit
    // is not applied; readBodyAhead already applied its own.
    if (ahead_) return std::exchange(*ahead_, std::string());
    if (consumed_) return {};
    if (auto declared = declaredLength(); declared && *declared > limit) {
        refuseBody();
        return {};
    }
    consumed_ = true;
    if (!reader_) {
        if (raw_.body.size() <= limit) return raw_.body;
        cut_ = true;
        return raw_.body.substr(0, limit);
    }
    std::string body;
    bool whole = (*reader_)([&](const char* data, std::size_t n) {
        // body never exceeds limit, so the subtraction cannot wrap. With limit 10, 8 bytes held
        // and 5 arriving, room is 2: two bytes are kept and the false stops the reader.
        std::size_t room = limit - body.size();
        if (n > room) {
            body.append(data, room);
            cut_ = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    // A body that ended early (the client stopped sending) is as incomplete
    // as a cut one.
    if (!whole) cut_ = true;
    return body;
}

void Request::readBodyAhead(std::size_t limit) {
    if (!ahead_ && !consumed_) ahead_ = readBody(limit);
}

// Sets consumed_ so that no later call starts the reader, and cut_ so that bodyDone stays false.
void Request::refuseBody() {
    consumed_ = true;
    cut_ = true;
}

bool Request::bodyDone() const {
    // Tested first because a cut body is marked consumed as well.
    if (cut_) return false;
    if (consumed_) return true;
    auto declared = declaredLength();
    return declared && *declared == 0;
}

void Request::takeBodyFile() {
    if (!bodyFile_ || consumed_) return;
    consumed_ = true;
    bodyFile_->taken = true;
}

// False can come after callbacks have already run, when one of them stops the read or the body
// breaks off, so the caller must discard what it stored by then.
bool Request::readMultipart(const std::function<bool(const httplib::MultipartFormData&)>& onPart,
                            const std::function<bool(const char*, std::size_t)>& onData) {
    if (consumed_ || !reader_ || !raw_.is_multipart_form_data()) return false;
    consumed_ = true;
    bool stopped = false;
    bool ok = (*reader_)(
        [&](const httplib::MultipartFormData& part) {
            if (!onPart(part)) stopped = true;
            return !stopped;
        },
        [&](const char* data, std::size_t n) {
            if (!onData(data, n)) stopped = true;
            return !stopped;
        });
    if (stopped || !ok) cut_ = true;
    return ok && !stopped;
}

void writeEncoded(Response& res, int status, Result<std::string> encoded) {
    if (!encoded) {
        // The error text itself always encodes.
        res.status = 500;
        res.set_content(*json::encode(std::map<std::string, std::string>{{"error", encoded.error().message}}) + "\n",
                        "application/json");
        return;
    }
    res.status = status;
    // Moved, not copied: a state reply can be tens of megabytes.
    res.body = std::move(*encoded);
    res.body.push_back('\n');
    res.set_header("Content-Type", "application/json");
}

// The provider runs after this function returns, so the lambda holds keep to own the memory that
// the views in pieces point into.
void writeJSONPieces(Response& res, int status, std::vector<std::string_view> pieces,
                     std::shared_ptr<const void> keep) {
    std::size_t total = 0;
    for (std::string_view p : pieces) total += p.size();
    res.status = status;
    res.set_content_provider(
        total, "application/json",
        [pieces = std::move(pieces), keep = std::move(keep)](std::size_t offset, std::size_t length,
                                                             httplib::DataSink& sink) {
            // One piece, or the rest of one, a call.
            for (std::string_view p : pieces) {
                // With pieces of 5, 0 and 7 bytes, offset 6 drops to 1 after the first, passes the
                // empty one and writes from the second byte of the third.
                if (offset >= p.size()) {
                    offset -= p.size();
                    continue;
                }
                std::size_t n = std::min(length, p.size() - offset);
                return sink.write(p.data() + offset, n);
            }
            return false;
        });
}

namespace {

// Drawn once per process, so a tag from an earlier run carries another seed even where revision
// and view are the same.
std::uint64_t processTagSeed() {
    static const std::uint64_t seed = [] {
        std::random_device random;
        return (std::uint64_t{random()} << 32) ^ random();
    }();
    return seed;
}

std::string hex(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 15];
    return out;
}

}  // namespace

// Revision 7, view 2 and one own piece give the seed, then -7-2- and the hash, all in quotes.
// storeTagRevision parses this order, so both must change together. std::hash values hold only
// within one run, as the seed does.
std::string storeReplyTag(std::uint64_t revision, std::int64_t view, std::initializer_list<std::string_view> own) {
    // The own pieces are short (the signed-in user, their drafts) beside
    // the reply; a hash of each stands for them.
    std::string tag = "\"" + hex(processTagSeed()) + "-" + std::to_string(revision) + "-" + std::to_string(view);
    for (std::string_view piece : own) tag += "-" + hex(std::hash<std::string_view>{}(piece));
    tag += '"';
    return tag;
}

std::vector<std::string> askedTags(const Request& req) {
    const std::string asked = req.header("If-None-Match");
    std::vector<std::string> out;
    for (std::size_t at = 0; at < asked.size();) {
        std::size_t end = asked.find(',', at);
        if (end == std::string::npos) end = asked.size();
        // Each tag keeps its quotes and any W/ mark. The split is at every comma, so tags to be
        // compared must contain none.
        std::string_view one = trimSpace(std::string_view(asked).substr(at, end - at));
        if (!one.empty()) out.emplace_back(one);
        at = end + 1;
    }
    return out;
}

// The headers are set in both cases. On true the caller must write no body; on false the status is
// untouched.
bool answeredUnchanged(const Request& req, Response& res, const std::string& tag) {
    res.set_header("ETag", tag);
    // The page keeps its own copy of the last body; the browser keeps none.
    res.set_header("Cache-Control", "no-store");
    for (std::string_view one : askedTags(req)) {
        // Weak comparison, as If-None-Match asks.
        if (one.starts_with("W/")) one.remove_prefix(2);
        if (one == tag || one == "*") {
            res.status = 304;
            return true;
        }
    }
    return false;
}

// Gives the revision only for a tag of this process and this view. The hashes of own pieces are
// not compared, so the result says nothing about them.
std::optional<std::uint64_t> storeTagRevision(std::string_view tag, std::int64_t view) {
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag.size() < 2 || !tag.ends_with('"')) return std::nullopt;
    const std::string seed = "\"" + hex(processTagSeed()) + "-";
    if (!tag.starts_with(seed)) return std::nullopt;
    tag.remove_prefix(seed.size());
    std::uint64_t revision = 0;
    auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), revision);
    // The test for the end of the tag must come before *end is read. A revision too large for 64
    // bits is refused through ec.
    if (ec != std::errc() || end == tag.data() || end == tag.data() + tag.size() || *end != '-') return std::nullopt;
    tag.remove_prefix(static_cast<std::size_t>(end - tag.data()) + 1);
    const std::string v = std::to_string(view);
    if (!tag.starts_with(v)) return std::nullopt;
    tag.remove_prefix(v.size());
    // Asked for view 1, a tag of view 12 passes the prefix test and leaves a 2 here, which is
    // neither closing quote nor hyphen, so it is refused.
    if (tag != "\"" && !tag.starts_with("-")) return std::nullopt;
    return revision;
}

// When message cannot be encoded, writeEncoded replies 500 in place of status.
void writeError(Response& res, int status, std::string_view message) {
    writeEncoded(res, status, json::encode(std::map<std::string, std::string>{{"error", std::string(message)}}));
}

void writeOK(Response& res) {
    res.status = 200;
    res.set_content("{\"ok\":true}\n", "application/json");
}

void writeText(Response& res, int status, std::string_view body) {
    res.status = status;
    res.set_content(std::string(body), "text/plain; charset=utf-8");
}

void writeNotFound(Response& res) { writeText(res, 404, "404 page not found\n"); }

namespace {
std::atomic<detail::DelayHook> delayHook{nullptr};
}

void detail::setDelayHook(DelayHook hook) { delayHook = hook; }

void delayReply(std::chrono::milliseconds wait) {
    // Loaded once into a local, so a change by another thread cannot fall between test and call. A
    // hook that returns true replaces the sleep.
    if (detail::DelayHook hook = delayHook.load(); hook && hook(wait)) return;
    std::this_thread::sleep_for(wait);
}

std::string detail::withoutBodyText(std::string message) {
    // The parser names the token it stopped at: "...; last read: '<token>'",
    // sometimes followed by "; expected ...". The token is the body's own text.
    constexpr std::string_view kLastRead = "; last read: '";
    if (auto at = message.find(kLastRead); at != std::string::npos) {
        // The last match is used, since the token may hold the same words. "bad; last read: 'x';
        // expected ']'" becomes "bad; expected ']'".
        auto expected = message.rfind("; expected ");
        message.erase(at, expected != std::string::npos && expected > at ? expected - at : std::string::npos);
    }
    // Other quoted pieces (an unknown key, a number too large) stay while
    // they are short enough to be a name.
    constexpr std::size_t kQuoteLimit = 64;
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size();) {
        const char q = message[i];
        std::size_t close = q == '"' || q == '\'' ? message.find(q, i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out.push_back(message[i++]);
            continue;
        }
        // A piece of 64 bytes stays with its quotes; one of 65 goes, along with the space before
        // it, so no double space is left.
        if (close - i - 1 <= kQuoteLimit) out.append(message, i, close - i + 1);
        else if (!out.empty() && out.back() == ' ') out.pop_back();
        i = close + 1;
    }
    return out;
}

// Cuts by length without comparing, so the caller must have matched the prefix. A shorter path
// gives an empty view.
std::string_view pathAfter(const Request& req, std::string_view prefix) {
    std::string_view rest = req.path();
    rest.remove_prefix(std::min(rest.size(), prefix.size()));
    return rest;
}

// Needs exactly one slash after the prefix, which is cut unchecked. With prefix /x/, /x/note/12
// gives note and 12, while /x/note gives nothing. Either half may be empty, as the second is for
// /x/note/.
std::optional<std::pair<std::string_view, std::string_view>> splitKindAndID(std::string_view path,
                                                                              std::string_view prefix) {
    path.remove_prefix(std::min(path.size(), prefix.size()));
    const auto slash = path.find('/');
    if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    return std::pair{path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace qmk::http
