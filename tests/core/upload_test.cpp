#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/upload.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

// Answers with what the upload helper received.
class UploadServer {
public:
    explicit UploadServer(UploadOptions options) : options_(std::move(options)) {
        srv_.Post("/up", [this](const httplib::Request& raw, httplib::Response& res, const httplib::ContentReader& cr) {
            http::Request req(raw, &cr);
            auto form = receiveMultipart(req, options_);
            if (!form) return http::writeError(res, 400, form.error().message);
            const UploadedFile* f = form->file("file");
            std::string data = f ? (f->path.empty() ? f->data : testing::readFile(f->path)) : "";
            http::writeJSON(res, 200,
                            std::map<std::string, std::string>{
                                {"month", form->value("month")},
                                {"name", f ? f->fileName : ""},
                                {"size", f ? std::to_string(f->size) : ""},
                                {"truncated", f && f->truncated ? "yes" : "no"},
                                {"data", data},
                                {"spooled", f && !f->path.empty() ? "yes" : "no"},
                            });
            if (req.bodyWasCut()) res.set_header("Connection", "close");
        });
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~UploadServer() {
        srv_.stop();
        thread_.join();
    }
    json::Value post(const httplib::MultipartFormDataItems& items) {
        httplib::Client cli("127.0.0.1", port_);
        auto r = cli.Post("/up", items);
        if (!r) return json::Value();
        auto v = json::parse(r->body);
        return v ? *v : json::Value();
    }
    json::Value postPlain(const std::string& body) {
        httplib::Client cli("127.0.0.1", port_);
        auto r = cli.Post("/up", body, "application/json");
        return r ? *json::parse(r->body) : json::Value();
    }

    int port() const { return port_; }

private:
    UploadOptions options_;
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
};

TEST(Upload, MemoryAndLimit) {
    UploadOptions options;
    options.maxFileBytes = 10;
    UploadServer s(options);
    auto small = s.post({{"month", " 2025-03 ", "", ""}, {"file", "0123456789", "a/b\\sheet.xlsx", "application/x"}});
    EXPECT_EQ(small["month"], " 2025-03 ");
    EXPECT_EQ(small["name"], "a/b\\sheet.xlsx");
    EXPECT_EQ(small["data"], "0123456789");
    EXPECT_EQ(small["truncated"], "no");
    auto big = s.post({{"file", std::string(100000, 'x'), "big.csv", "text/csv"}});
    EXPECT_EQ(big["size"], "10");
    EXPECT_EQ(big["truncated"], "yes");
    auto none = s.post({{"month", "x", "", ""}});
    EXPECT_EQ(none["name"], "");
    EXPECT_TRUE(s.postPlain("{}").contains("error"));
}

TEST(Upload, SpoolsToDisk) {
    testing::TempDir dir;
    UploadOptions options;
    options.spoolDir = dir.path();
    UploadServer s(options);
    std::string payload(3 << 20, 'z');
    auto r = s.post({{"file", payload, "restore.zip", "application/zip"}});
    EXPECT_EQ(r["spooled"], "yes");
    EXPECT_EQ(r["size"], std::to_string(payload.size()));
    EXPECT_EQ(r["data"].get<std::string>().size(), payload.size());
}

// A caller's writer takes a file part's bytes as they arrive, within the
// limit; other parts it declines are dropped, and a writer that fails ends
// the read.
TEST(Upload, FilePartsToTheCallersWriter) {
    std::mutex mu;
    std::map<std::string, std::string> received;
    bool failWrites = false;
    UploadOptions options;
    options.maxFileBytes = 1000;
    options.fileSink = [&](const std::string& field, const std::string& fileName) -> UploadOptions::PartWriter {
        if (field != "file") return nullptr;
        return [&, fileName](const char* data, std::size_t n) {
            std::lock_guard lock(mu);
            received[fileName].append(data, n);
            return !failWrites;
        };
    };
    UploadServer s(options);
    const std::string payload(3000, 'q');
    auto r = s.post({{"other", "ignored bytes", "other.txt", "text/plain"}, {"file", payload, "a.pdf", "application/pdf"}});
    EXPECT_EQ(r["size"], "1000");
    EXPECT_EQ(r["truncated"], "yes");
    EXPECT_EQ(r["data"], "");
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(received["a.pdf"], payload.substr(0, 1000));
        EXPECT_FALSE(received.contains("other.txt"));
    }
    failWrites = true;
    auto failed = s.post({{"file", "abc", "b.pdf", "application/pdf"}});
    EXPECT_EQ(failed["error"], "upload: the file could not be stored");
}

// A body that ends inside its file part: the form fails and the part
// already spooled is removed, not left half-written.
TEST(Upload, FailedFormLeavesNoSpooledFile) {
    testing::TempDir dir;
    UploadOptions options;
    options.spoolDir = dir.path();
    UploadServer s(options);
    httplib::Client cli("127.0.0.1", s.port());
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n\r\n" + std::string(70000, 'p');
    auto r = cli.Post("/up", body, "multipart/form-data; boundary=XyZ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace qmk
