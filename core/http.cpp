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

std::string ReplyBuffers::take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return {};
    std::string b = std::move(free_.back());
    free_.pop_back();
    return b;
}

void ReplyBuffers::give(std::string buffer) {
    buffer.clear();
    std::lock_guard lock(mu_);
    // A few are enough for the replies that run at one time.
    if (free_.size() < 4) free_.push_back(std::move(buffer));
}

ReplyBuffers& replyBuffers() {
    static ReplyBuffers pool;
    return pool;
}

void writeEncodedPooled(Response& res, int status, Result<std::string> encoded) {
    if (!encoded) return writeEncoded(res, status, std::move(encoded));
    auto body = std::make_shared<std::string>(std::move(*encoded));
    body->push_back('\n');
    res.status = status;
    res.set_content_provider(
        body->size(), "application/json",
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        },
        [body](bool) { replyBuffers().give(std::move(*body)); });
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
