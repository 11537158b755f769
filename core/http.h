// Requests and replies: the thin layer every handler of the program uses.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace qmk::http {

inline constexpr std::size_t kJSONBodyLimit = 2u << 20;  // 2 MiB

class Request {
public:
    Request(const httplib::Request& raw, const httplib::ContentReader* reader) : raw_(raw), reader_(reader) {}

    const std::string& method() const { return raw_.method; }
    const std::string& path() const { return raw_.path; }
    std::string header(const char* name) const { return raw_.get_header_value(name); }
    bool hasHeader(const char* name) const { return raw_.has_header(name); }
    std::string query(const char* name) const { return raw_.get_param_value(name); }
    const httplib::Request& raw() const { return raw_; }

    // The body, at most `limit` bytes. A longer body is cut there; the rest
    // stays unread and the connection is closed after the reply.
    std::string readBody(std::size_t limit);
    bool bodyWasCut() const { return cut_; }

    // Streams a multipart body: onPart is called at each part's start, onData
    // with its bytes; either returning false stops the read. False when the
    // body is not multipart or could not be read to its end.
    bool readMultipart(const std::function<bool(const httplib::MultipartFormData&)>& onPart,
                       const std::function<bool(const char*, std::size_t)>& onData);
    bool isMultipart() const { return raw_.is_multipart_form_data(); }

private:
    const httplib::Request& raw_;
    const httplib::ContentReader* reader_;
    bool consumed_ = false;
    bool cut_ = false;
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
// A JSON reply sent from pieces that replies share (a cached state),
// in order and without copying them; `keep` holds them until it is sent.
void writeJSONPieces(Response& res, int status, std::vector<std::string_view> pieces,
                     std::shared_ptr<const void> keep);

// {"error": message}
void writeError(Response& res, int status, std::string_view message);
// {"ok": true}
void writeOK(Response& res);
void writeText(Response& res, int status, std::string_view body);
// The plain-text reply of a path that no route takes.
void writeNotFound(Response& res);

// Decodes one JSON value from the body (at most 2 MiB) into the target:
// keys matched without regard to case, unknown keys refused.
template <class T>
Result<void> readJSON(Request& req, T& target) {
    std::string body = req.readBody(kJSONBodyLimit);
    return json::decode(body, target, json::Strict);
}

}  // namespace qmk::http
