#include "core/http.h"

namespace qmk::http {

std::string Request::readBody(std::size_t limit) {
    if (consumed_) return {};
    consumed_ = true;
    if (!reader_) {
        if (raw_.body.size() <= limit) return raw_.body;
        cut_ = true;
        return raw_.body.substr(0, limit);
    }
    std::string body;
    (*reader_)([&](const char* data, std::size_t n) {
        std::size_t room = limit - body.size();
        if (n > room) {
            body.append(data, room);
            cut_ = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    return body;
}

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
    if (stopped) cut_ = true;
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

}  // namespace qmk::http
