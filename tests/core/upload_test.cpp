/*
 * Sends multipart forms over loopback sockets and checks what the upload helpers hand to a handler
 * and what they leave on disk. Two servers stand in front of the same helpers: one reads the body
 * from the network through httplib, the other runs the program's own connection layer, which
 * gathers the body into a file first. Handlers answer with JSON describing what they received, and
 * the tests compare that reply and the folder's contents. Handlers run on server threads and
 * capture the test's locals by reference, so those locals are declared before the server and
 * outlive it.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/connections.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/net.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

// Far past what any of these reads takes, however busy the machine.
constexpr std::chrono::seconds kUploadPatience{300};

// Answers with what the upload helper received.
void describeForm(http::Request& req, http::Response& res, const UploadOptions& options) {
    auto form = receiveMultipart(req, options);
    if (!form) return http::writeError(res, 400, form.error().message);
    // A form without the part "file" is still a valid form here. The reply then carries empty
    // strings, which tests can compare like other values.
    const UploadedFile* f = form->file("file");
    std::string data = f ? f->data : "";
    platform::MappedFile mapped;
    // A part with a path has its bytes on disk and not in `data`, so they are mapped and copied
    // out before the reply is built.
    if (f && !f->path.empty()) {
        if (auto err = mapPart(*f, mapped)) return http::writeError(res, 500, *err);
        data = mapped.bytes();
    }
    // The values are strings, the size too, so tests compare with "10" and not with 10.
    http::writeJSON(res, 200,
                    std::map<std::string, std::string>{
                        {"month", form->value("month")},
                        {"name", f ? f->fileName : ""},
                        {"type", f ? f->contentType : ""},
                        {"size", f ? std::to_string(f->size) : ""},
                        {"truncated", f && f->truncated ? "yes" : "no"},
                        {"data", data},
                        {"spooled", f && !f->path.empty() ? "yes" : "no"},
                    });
    // Spooled parts belong to the handler once the form was received. They are removed last, after
    // their bytes went into the reply.
    removeSpooled(*form);
}

// Runs a handler behind httplib on a loopback port the system picks. The handler gets the request
// with its body still unread, so the helper under test does the reading itself.
class UploadServer {
public:
    using Handler = std::function<void(http::Request&, http::Response&)>;
    // The options are moved into the handler. Changing the caller's UploadOptions afterwards does
    // not reach this server, although whatever its callbacks hold by reference does.
    explicit UploadServer(UploadOptions options)
        : UploadServer([options = std::move(options)](http::Request& req, http::Response& res) {
              describeForm(req, res, options);
          }) {}
    explicit UploadServer(Handler handler) : handler_(std::move(handler)) {
        // Taking a ContentReader keeps httplib from reading the body before the handler runs. The
        // wrapped request points at `raw` and `cr`, which live for this one call.
        srv_.Post("/up", [this](const httplib::Request& raw, httplib::Response& res, const httplib::ContentReader& cr) {
            http::Request req(raw, &cr);
            handler_(req, res);
            // A body given up midway leaves bytes on the connection that would be read as the
            // start of the next request, so the connection is closed instead.
            if (req.bodyWasCut()) res.set_header("Connection", "close");
        });
        // Its own deadlines far past any busy machine's pace: what a test
        // compares is the reading, never the speed.
        srv_.set_read_timeout(kUploadPatience);
        srv_.set_write_timeout(kUploadPatience);
        // Binding comes before the thread starts, so the port is known here. The wait below then
        // holds the constructor until the accept loop runs, and no test posts too early.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~UploadServer() {
        // The stop makes listen_after_bind return. Without it the join would wait forever, and
        // destroying a thread that was not joined would end the process.
        srv_.stop();
        thread_.join();
    }
    // httplib builds the form and its boundary here. Forms that must be malformed or laid out byte
    // for byte go through postRaw.
    json::Value post(const httplib::MultipartFormDataItems& items) {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(kUploadPatience);
        cli.set_write_timeout(kUploadPatience);
        return replyJSON(cli.Post("/up", items));
    }
    json::Value postRaw(const std::string& body, const std::string& type) {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(kUploadPatience);
        cli.set_write_timeout(kUploadPatience);
        return replyJSON(cli.Post("/up", body, type));
    }
    json::Value postPlain(const std::string& body) { return postRaw(body, "application/json"); }

    int port() const { return port_; }

private:
    // A failed request and a reply that is not JSON both become null. Two such failures compare
    // equal, so a test that compares two replies must rule out null first.
    static json::Value replyJSON(const httplib::Result& r) {
        if (!r) return json::Value();
        auto v = json::parse(r->body);
        return v ? *v : json::Value();
    }

    Handler handler_;
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
};

// Directory order is unspecified, so the names are sorted to compare with a fixed list. The
// iterator throws if the folder does not exist.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The program's own connection layer in front of one upload route: the
// body is gathered into a file in `folder` before the handler runs.
class InPlaceServer {
public:
    // `tune` runs after the defaults are set and before the server is built, so it can replace any
    // of the limits. The last argument gives each request an upload body of at most
    // `maxFileBytes`, whatever string it is called with.
    InPlaceServer(const std::string& folder, std::uint64_t maxFileBytes, http::Handler handler,
                  const std::function<void(http::ConnectionLimits&)>& tune = {}) {
        auto listener = platform::listenTCP("127.0.0.1", 0);
        // When listening fails, the port stays 0 and there is no server. Tests assert on the port
        // before they use it.
        if (!listener) return;
        port_ = listener->bound.port;
        http::ConnectionLimits limits;
        limits.workers = 2;
        limits.head = limits.bodyGap = limits.writeGap = limits.idle = kUploadPatience;
        limits.uploadFolder = folder;
        if (tune) tune(limits);
        server_ = std::make_unique<http::ConnectionServer>(*listener, limits, httplib::Headers{}, std::move(handler),
                                                           [maxFileBytes](const std::string&) {
                                                               return http::Body::upload(maxFileBytes);
                                                           });
        thread_ = std::thread([this] { server_->run(); });
    }
    ~InPlaceServer() {
        // Null after a failed listen. No thread was started then, and joining one would throw.
        if (!server_) return;
        server_->stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    int port_ = 0;
    std::unique_ptr<http::ConnectionServer> server_;
    std::thread thread_;
};

// Posts to a server known by its port alone, and gives null for a failed request or a reply that
// is not JSON.
json::Value postRaw(int port, const std::string& body, const std::string& type) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(kUploadPatience);
    cli.set_write_timeout(kUploadPatience);
    auto r = cli.Post("/up", body, type);
    if (!r) return json::Value();
    auto v = json::parse(r->body);
    return v ? *v : json::Value();
}

// The CRLF after the content belongs to the delimiter that follows, not to the content. The caller
// adds the closing line, so with boundary XyZ a form is formPart(...) + "--XyZ--\r\n".
std::string formPart(const std::string& boundary, const std::string& headers, const std::string& content) {
    return "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

// There is no line end here, so callers can append more parameters or a further header. Names go
// in unescaped and must not contain quotes.
std::string fileHeaders(const std::string& name, const std::string& fileName) {
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"";
}

// A body the connection layer holds in a file is read there: every form
// reads as the HTTP library's own parser reads it from the network.
TEST(Upload, AFormInTheBodyFileReadsAsTheLibraryReadsIt) {
    // Declared first and so destroyed last: both servers spool into this folder and have stopped
    // by the time it is removed.
    testing::TempDir dir;
    UploadOptions options;
    options.maxFileBytes = 3u << 20;
    options.spoolDir = dir.path();
    UploadServer library(options);
    // The same describeForm and the same options serve both servers, so a difference between two
    // replies comes from how the body was read.
    InPlaceServer inPlace(dir.path(), options.maxFileBytes,
                          [&](http::Request& req, http::Response& res) { describeForm(req, res, options); });
    ASSERT_NE(inPlace.port(), 0);

    const std::string b = "XyZ";
    const std::string type = "multipart/form-data; boundary=" + b;
    // Bytes that begin the delimiter but are not it, placed across the
    // reader's window.
    std::string nearDelimiters = std::string((1u << 20) - 5, 'w') + "\r\n--XyY\r\n--Xy" + std::string(100, 'v') + "\r\n-";
    // No expected values are written down, since the library's reply to the same bytes is the
    // expectation. The near.bin content ends in "\r\n-" right before the real "\r\n--XyZ", so a
    // reader must start matching afresh after a partial match. big.bin is 7 bytes over the limit
    // of 3 MiB.
    struct Case {
        const char* name;
        std::string body;
        std::string type;
    } cases[] = {
        {"a file and a text field",
         formPart(b, "Content-Disposition: form-data; name=\"month\"", "2025-03") +
             formPart(b, fileHeaders("file", "a/b\\sheet.xlsx") + "\r\nContent-Type: application/x", "0123456789") +
             "--" + b + "--\r\n",
         type},
        {"headers in other cases, a repeated file name",
         formPart(b, "content-type:  text/csv \r\ncontent-disposition: Form-Data; NAME=\"file\"; FileName=\"x.csv\"",
                  "first") +
             formPart(b, fileHeaders("file", "y.csv"), "second") + "--" + b + "--\r\n",
         type},
        {"an extended file name beside the plain one",
         formPart(b, fileHeaders("file", "r.pdf") + "; filename*=UTF-8''r%C3%A9.pdf", "pdf bytes") + "--" + b + "--\r\n",
         type},
        {"a quoted boundary", formPart(b, fileHeaders("file", "q.txt"), "quoted") + "--" + b + "--\r\n",
         "multipart/form-data; boundary=\"" + b + "\""},
        {"an empty file part", formPart(b, fileHeaders("file", "empty.txt"), "") + "--" + b + "--\r\n", type},
        {"delimiter-like bytes across the window",
         formPart(b, fileHeaders("file", "near.bin"), nearDelimiters) + "--" + b + "--\r\n", type},
        {"a part past the limit is cut",
         formPart(b, fileHeaders("file", "big.bin"), std::string((3u << 20) + 7, 'x')) + "--" + b + "--\r\n", type},
        {"the body ends inside the part",
         "--" + b + "\r\n" + fileHeaders("file", "a.pdf") + "\r\n\r\n" + std::string(70000, 'p'), type},
        {"words before the first delimiter", "garbage\r\n" + formPart(b, fileHeaders("file", "a.pdf"), "x") + "--" + b + "--\r\n",
         type},
    };
    for (const auto& c : cases) {
        const json::Value expected = library.postRaw(c.body, c.type);
        const json::Value got = postRaw(inPlace.port(), c.body, c.type);
        // Without this, two failed requests would both be null and pass as equal.
        ASSERT_FALSE(expected.is_null()) << c.name;
        // The whole reply is compared: error texts must agree too, and so must "spooled", which
        // means that a part read in place also reports a path.
        EXPECT_EQ(got, expected) << c.name;
    }
    // What the in-place reads left behind: nothing once each reply went.
    const auto until = std::chrono::steady_clock::now() + kUploadPatience;
    // The body's file goes after the reply was sent, so the client can get here first. The
    // deadline turns a file left behind into a failure instead of a hang.
    while (!filesIn(dir.path()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// One large file part of a body kept in a file is not written again: while
// the handler runs, the folder holds the body alone; the part is its range
// there, read in place and copied once where it is to stay.
TEST(Upload, AFilePartOfTheBodyFileIsNotCopied) {
    // The placed copy goes to a folder of its own. In `dir` it would be counted with the body.
    testing::TempDir dir, kept;
    UploadOptions options;
    options.maxFileBytes = 8u << 20;
    options.spoolDir = dir.path();
    // Running numbers make the content differ from place to place, so a range read from a wrong
    // offset shows. One repeated byte would hide that.
    std::string payload;
    for (std::size_t i = 0; payload.size() < (6u << 20); ++i) payload += std::to_string(i) + ",";
    const std::string body = formPart("XyZ", "Content-Disposition: form-data; name=\"month\"", "2025-03") +
                             formPart("XyZ", fileHeaders("file", "big.csv"), payload) + "--XyZ--\r\n";
    std::uintmax_t folderBytes = 0;
    std::size_t folderFiles = 0;
    bool inBody = false;
    // Starts as a text that no success gives, so an empty string at the end proves that the
    // handler got as far as placing the part.
    std::string placedError = "not run";
    InPlaceServer s(dir.path(), options.maxFileBytes, [&](http::Request& req, http::Response& res) {
        auto form = receiveMultipart(req, options);
        if (!form) return http::writeError(res, 400, form.error().message);
        // Counted while the handler still holds the form and before the part is placed. A part
        // written out again would show as a second file and about twice the bytes.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            ++folderFiles;
            folderBytes += e.file_size();
        }
        const UploadedFile* f = form->file("file");
        if (!f) return http::writeError(res, 400, "no file");
        inBody = f->inBody;
        placedError = placePart(*f, kept.path() + "/big.csv").value_or("");
        // Mapping after placing shows that placePart copies: the range in the body file can still
        // be read.
        platform::MappedFile mapped;
        if (auto err = mapPart(*f, mapped)) return http::writeError(res, 500, *err);
        http::writeJSON(res, 200, std::map<std::string, std::string>{{"data", std::string(mapped.bytes())},
                                                                     {"month", form->value("month")}});
    });
    ASSERT_NE(s.port(), 0);
    const json::Value r = postRaw(s.port(), body, "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(r["month"], "2025-03");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print two strings of 6 MiB on failure.
    EXPECT_TRUE(r["data"] == payload) << "the part's bytes differ";
    EXPECT_TRUE(inBody);
    EXPECT_EQ(folderFiles, 1u);
    // The one file has the size of the whole body, delimiters, headers and the text field
    // included.
    EXPECT_EQ(folderBytes, body.size());
    EXPECT_EQ(placedError, "");
    EXPECT_TRUE(testing::readFile(kept.path() + "/big.csv") == payload) << "the placed copy differs";
}

TEST(Upload, MemoryAndLimit) {
    UploadOptions options;
    options.maxFileBytes = 10;
    UploadServer s(options);
    // An item is name, content, file name and content type, and an empty file name makes it a text
    // field. Ten bytes just fill the limit of 10 and are not truncated. The field keeps its spaces
    // and the file name its path, so cleaning either is left to the caller.
    auto small = s.post({{"month", " 2025-03 ", "", ""}, {"file", "0123456789", "a/b\\sheet.xlsx", "application/x"}});
    EXPECT_EQ(small["month"], " 2025-03 ");
    EXPECT_EQ(small["name"], "a/b\\sheet.xlsx");
    EXPECT_EQ(small["data"], "0123456789");
    EXPECT_EQ(small["truncated"], "no");
    // A file over its limit is cut and flagged, not refused: 100000 bytes arrive as 10 with
    // "truncated" set.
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
    // A spool folder is what sends file parts to disk. Without one, as in the test before, the
    // bytes come back in `data`.
    options.spoolDir = dir.path();
    UploadServer s(options);
    std::string payload(3 << 20, 'z');
    auto r = s.post({{"file", payload, "restore.zip", "application/zip"}});
    EXPECT_EQ(r["spooled"], "yes");
    EXPECT_EQ(r["size"], std::to_string(payload.size()));
    // The payload is one repeated byte, so the length is compared and not the text.
    EXPECT_EQ(r["data"].get<std::string>().size(), payload.size());
}

// A caller's writer takes a file part's bytes as they arrive, within the
// limit; other parts it declines are dropped, and a writer that fails ends
// the read.
TEST(Upload, FilePartsToTheCallersWriter) {
    // The writer runs on a server thread while the test thread looks into the map.
    std::mutex mu;
    std::map<std::string, std::string> received;
    bool failWrites = false;
    UploadOptions options;
    options.maxFileBytes = 1000;
    options.fileSink = [&](const std::string& field, const std::string& fileName) -> UploadOptions::PartWriter {
        // An empty writer declines the part: its bytes are read past, and the form goes on to the
        // next part.
        if (field != "file") return nullptr;
        // The file name is captured by value because the reference passed to the sink need not
        // outlive that call, while the writer is called later, possibly several times. For that
        // reason it appends.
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
    // Bytes given to a writer are kept neither in memory nor in a file, yet size and truncation
    // are still reported.
    EXPECT_EQ(r["data"], "");
    {
        // The block releases the lock before the next post. Held any longer, it would block the
        // writer on the server thread and the post waiting for it.
        std::lock_guard lock(mu);
        EXPECT_EQ(received["a.pdf"], payload.substr(0, 1000));
        EXPECT_FALSE(received.contains("other.txt"));
    }
    // The sink holds this flag by reference, so the change reaches the copy of the options inside
    // the server.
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
    // A client of its own, because the status is checked here and the server's post helpers return
    // just the JSON.
    httplib::Client cli("127.0.0.1", s.port());
    // As HTTP the body is complete, since its length is announced correctly. What is missing is
    // the closing delimiter, so the failure has to come from the form reader.
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n\r\n" + std::string(70000, 'p');
    auto r = cli.Post("/up", body, "multipart/form-data; boundary=XyZ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    // Checked without waiting: the part has to be gone by the time the error reply arrives.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The pack imports' and the restore's way in: the part "file" streamed into
// a file the caller names, gone again however the request ends.
TEST(Upload, OneFilePartIntoATemporaryFile) {
    testing::TempDir dir;
    // The handler sees `limit` and `maker` by reference, so the steps below change them between
    // requests and keep the same server.
    std::uint64_t limit = 10;
    // Names are tried from number 7 upwards: pack_7.zip first, then pack_8.zip if that one exists.
    TempFileMaker maker = numberedTempFile(dir.path(), "pack_", 7, ".zip");
    UploadServer s([&](http::Request& req, http::Response& res) {
        auto up = receiveToTempFile(req, limit, maker);
        if (!up) {
            // The folder is listed after the failure and inside the handler, so "left" shows
            // whether the failed call cleaned up after itself.
            http::writeJSON(res, 400, std::map<std::string, json::Value>{
                {"kind", static_cast<int>(up.error().kind)}, {"error", up.error().message}, {"left", filesIn(dir.path())}});
            return;
        }
        // The file is read and listed while `up` is alive, since it is removed when `up` goes out
        // of scope.
        http::writeJSON(res, 200, std::map<std::string, json::Value>{
            {"file", lastPathElement(up->path())}, {"data", testing::readFile(up->path())}, {"name", up->fileName},
            {"size", up->size}, {"truncated", up->truncated}, {"month", up->fields.value("month")},
            {"there", filesIn(dir.path())}});
    });
    // Another file part is dropped, not written anywhere.
    auto r = s.post({{"month", "2025-03", "", ""}, {"other", "xx", "o.txt", ""}, {"file", "0123", "a\\p.zip", ""}});
    EXPECT_EQ(r["file"], "pack_7.zip");
    EXPECT_EQ(r["data"], "0123");
    EXPECT_EQ(r["name"], "a\\p.zip");
    EXPECT_EQ(r["size"], 4);
    EXPECT_EQ(r["truncated"], false);
    EXPECT_EQ(r["month"], "2025-03");
    EXPECT_EQ(r["there"], json::Value::array({"pack_7.zip"}));
    // No wait is needed: `up` ends with the handler, and httplib sends the reply after the handler
    // has returned.
    EXPECT_TRUE(filesIn(dir.path()).empty());

    // A name already taken is passed over, never written into.
    testing::writeFile(dir.path() + "/pack_7.zip", "kept");
    auto cut = s.post({{"file", std::string(50, 'c'), "big.zip", ""}});
    EXPECT_EQ(cut["file"], "pack_8.zip");
    // 50 bytes against a limit of 10: the first 10 are stored and the cut is flagged, as with
    // receiveMultipart.
    EXPECT_EQ(cut["size"], 10);
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(testing::readFile(dir.path() + "/pack_7.zip"), "kept");
    // Removed so that the failure cases below can expect an empty folder.
    std::filesystem::remove(dir.path() + "/pack_7.zip");

    // `kind` travels as a number in the reply. A form without a file part is a failure for
    // receiveToTempFile, whereas receiveMultipart accepts it.
    struct Case {
        const char* what;
        std::function<json::Value()> send;
        UploadFailure kind;
    } cases[] = {
        {"no file part", [&] { return s.post({{"month", "x", "", ""}}); }, UploadFailure::NoFile},
        {"not a form", [&] { return s.postPlain("{}"); }, UploadFailure::NotMultipart},
        {"body ends inside the part",
         [&] {
             return s.postRaw("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.zip\"\r\n\r\n" +
                                  std::string(70000, 'p'),
                              "multipart/form-data; boundary=XyZ");
         },
         UploadFailure::ReadFailed},
    };
    // Raised above the 70000 bytes of the unfinished part, so that part fails for its missing
    // delimiter and does not run into the limit of 10.
    limit = 1 << 20;
    for (const auto& c : cases) {
        auto failed = c.send();
        EXPECT_EQ(failed["kind"], static_cast<int>(c.kind)) << c.what << ": " << failed;
        EXPECT_EQ(failed["left"], json::Value::array()) << c.what;
    }

    // The folder does not exist, so no name in it can be created. After the path comes the
    // system's own wording, which varies by platform, so the test compares the beginning alone.
    maker = numberedTempFile(dir.path() + "/missing", "pack_", 1, ".zip");
    auto uncreated = s.post({{"file", "0123", "p.zip", ""}});
    EXPECT_EQ(uncreated["kind"], static_cast<int>(UploadFailure::CreateFailed));
    EXPECT_TRUE(uncreated["error"].get<std::string>().starts_with("open " + dir.path() + "/missing/pack_1.zip:"))
        << uncreated;
}

// A chunk's size line is bare hexadecimal: 100 bytes give "64" and an empty chunk gives "0".
std::string hexSize(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

// The body's limit holds however it is framed: a chunked body says nothing
// of its length and is counted as it comes; text fields are held in memory
// and are bounded in number and bytes.
TEST(Upload, FormBoundsHoldInEveryFraming) {
    // Each list below breaks one bound. Six files of 900 bytes are each under 1000, but their 5400
    // exceed the 2000 of file limit and form room together. Nine fields exceed 8 parts. Two values
    // of 200 bytes fit singly and make 400 against 300, so that bound is on their sum.
    UploadOptions options;
    options.maxFileBytes = 1000;
    options.formRoomBytes = 1000;
    options.maxValueBytes = 300;
    options.maxParts = 8;
    UploadServer s(options);
    httplib::MultipartFormDataItems manyFiles, manyFields, longFields, fits;
    for (int i = 0; i < 6; ++i)
        manyFiles.push_back({"file" + std::to_string(i), std::string(900, 'f'), "f" + std::to_string(i) + ".csv", ""});
    for (int i = 0; i < 9; ++i) manyFields.push_back({"v" + std::to_string(i), "x", "", ""});
    longFields = {{"a", std::string(200, 'a'), "", ""}, {"b", std::string(200, 'b'), "", ""}};
    // 999 bytes of file plus the framing come to more than 1000, so this form also shows that the
    // body may be larger than the file limit.
    fits = {{"month", "2025-03", "", ""}, {"file", std::string(999, 'f'), "f.csv", ""}};
    const std::string tooLarge = "multipart: body is larger than the upload limit";
    struct Case {
        const char* name;
        const httplib::MultipartFormDataItems& items;
        std::string error;
    } cases[] = {
        {"file parts past the body's limit", manyFiles, tooLarge},
        {"too many text fields", manyFields, "multipart: the form has too many parts"},
        {"text fields too long together", longFields, "multipart: the text fields are too long"},
        {"a form within every bound", fits, ""},
    };
    for (bool chunked : {false, true}) {
        for (const auto& c : cases) {
            const std::string boundary = "qmkB0undary";
            std::string body;
            // Written out by hand so that the same bytes can be sent in either framing.
            for (const auto& item : c.items) {
                body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + item.name + "\"";
                if (!item.filename.empty()) body += "; filename=\"" + item.filename + "\"";
                body += "\r\n\r\n" + item.content + "\r\n";
            }
            body += "--" + boundary + "--\r\n";
            // Sent in pieces while the reply is read: a refusal may come
            // before the body's end.
            const std::string head = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
                                     boundary + "\r\n" +
                                     (chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                                              : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
            // These live outside the lambda because it returns views: `piece` has to stay in place
            // until its bytes are sent.
            std::size_t at = 0;
            bool ended = false;
            std::string piece;
            testing::Reply r = testing::sendReadingReply(s.port(), head, [&]() -> std::string_view {
                const std::string_view next = std::string_view(body).substr(std::min(at, body.size()), 100);
                at += next.size();
                // With a length, the pieces of up to 100 bytes go out as they are, and the empty
                // one after the last ends the sending. Chunked, each is wrapped, as in "64\r\n" +
                // 100 bytes + "\r\n", and an empty one falls through to the closing chunk.
                if (!chunked || !next.empty()) {
                    piece = chunked ? hexSize(next.size()) + "\r\n" + std::string(next) + "\r\n" : std::string(next);
                    return piece;
                }
                // The first time round, exchange returns false and the closing chunk is sent. The
                // next call returns nothing, which ends the sending.
                if (std::exchange(ended, true)) return {};
                return "0\r\n\r\n";
            });
            auto reply = json::parse(r.body);
            ASSERT_TRUE(reply) << c.name << " chunked: " << chunked;
            if (c.error.empty()) {
                EXPECT_EQ(r.status, 200) << c.name << " chunked: " << chunked;
                EXPECT_EQ((*reply)["size"], "999") << c.name;
            } else {
                EXPECT_EQ((*reply)["error"], c.error) << c.name << " chunked: " << chunked;
            }
        }
    }
    // A length past the limit is refused before a byte of the body is sent.
    options.maxFileBytes = 10;
    UploadServer small(options);
    // 2000 bytes are announced against 10 + 1000, and none is sent. The reply can come from the
    // header alone, since a server that waited for the body would sit there until its read
    // deadline.
    testing::Reply r = testing::sendReadingReply(
        small.port(),
        "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=qmkB0undary\r\n"
        "Content-Length: 2000\r\n\r\n",
        [] { return std::string_view(); });
    EXPECT_EQ(r.body, "{\"error\":\"" + tooLarge + "\"}\n");
}

// Where the connection layer holds the body in a file, the part "file" is
// its range there: no file is made for it, and the folder is empty once
// the reply went, whether the handler kept the upload to the end or not.
TEST(Upload, OneFilePartReadWhereItLiesInTheBody) {
    testing::TempDir dir;
    std::string payload;
    // Running numbers again, so that a wrong offset into the body changes the result.
    for (std::size_t i = 0; payload.size() < (3u << 20); ++i) payload += std::to_string(i) + ";";
    bool made = false;
    // Records that it was asked and then works as usual, so a file made needlessly would be
    // reported by the check on `made` and would not break the request.
    TempFileMaker maker = [&]() -> std::expected<CreatedFile, std::string> {
        made = true;
        return numberedTempFile(dir.path(), "pack_", 1, ".zip")();
    };
    InPlaceServer s(dir.path(), 4u << 20, [&](http::Request& req, http::Response& res) {
        auto up = receiveToTempFile(req, 4u << 20, maker);
        if (!up) return http::writeError(res, 400, up.error().message);
        platform::MappedFile mapped;
        std::string error;
        // The path is that of the whole body, so offset and size are needed to find the part. If
        // the mapping fails, the data differs and the comparison below reports it.
        platform::MappedFile::openRange(up->path(), up->offset(), up->size, mapped, error);
        http::writeJSON(res, 200, std::map<std::string, json::Value>{
            {"data", std::string(mapped.bytes())}, {"inBody", up->isInBody()}, {"month", up->fields.value("month")},
            {"name", up->fileName}, {"there", filesIn(dir.path()).size()}});
    });
    ASSERT_NE(s.port(), 0);
    // The dropped file and the text field come first, which puts the wanted part well away from
    // the start of the body.
    const std::string body = formPart("XyZ", fileHeaders("other", "o.bin"), "dropped") +
                             formPart("XyZ", "Content-Disposition: form-data; name=\"month\"", "2025-03") +
                             formPart("XyZ", fileHeaders("file", "p.zip"), payload) + "--XyZ--\r\n";
    const json::Value r = postRaw(s.port(), body, "multipart/form-data; boundary=XyZ");
    EXPECT_TRUE(r["data"] == payload) << "the part's bytes differ";
    EXPECT_EQ(r["inBody"], true);
    EXPECT_EQ(r["month"], "2025-03");
    EXPECT_EQ(r["name"], "p.zip");
    EXPECT_EQ(r["there"], 1) << "only the body itself";
    EXPECT_FALSE(made);
    // The body's file is removed after the reply, so the client may have to wait for it.
    const auto until = std::chrono::steady_clock::now() + kUploadPatience;
    while (!filesIn(dir.path()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Upload bodies gathered at once share the disk: together they leave the
// room the stores need, and one that would not is refused before a byte of
// it is written, whatever its framing. A small disk is made of the folder:
// its free space is what its files leave of 6 MiB.
TEST(UploadSpool, BodiesTogetherLeaveRoomOnTheDisk) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    constexpr std::uint64_t kDisk = 6u << 20, kMiB = 1u << 20;
    // Adds up the regular files in the folder. The server's view of the free space and the test's
    // own checks both rest on it.
    auto used = [&] {
        std::uint64_t n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_regular_file()) n += e.file_size();
        return n;
    };
    InPlaceServer s(
        dir.path(), 16u << 20,
        [](http::Request& req, http::Response& res) {
            // The handler does not read the body, it reports the size of the gathered file, or 0
            // if there is none.
            const http::BodyFile* f = req.bodyFile();
            http::writeJSON(res, 200, f ? f->size : 0);
        },
        [&](http::ConnectionLimits& limits) {
            limits.keepFree = 2 * kMiB;
            // The min keeps the unsigned subtraction from wrapping to a huge free space when the
            // files exceed the disk.
            limits.freeSpace = [&] { return kDisk - std::min(kDisk, used()); };
        });
    ASSERT_NE(s.port(), 0);
    auto head = [](std::uint64_t length) {
        return "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // Sends `length` bytes in pieces of at most 64 KiB. Once nothing is left, the view is empty
    // and the sending ends.
    auto post = [&](std::uint64_t length) {
        const std::string piece(64u << 10, 'b');
        std::uint64_t left = length;
        return testing::sendReadingReply(s.port(), head(length), [&]() -> std::string_view {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            left -= n;
            return std::string_view(piece).substr(0, n);
        });
    };

    // One upload of 3 MiB, half sent and held there.
    platform::Socket held = platform::connectLoopback(s.port());
    ASSERT_NE(held, platform::kNoSocket);
    std::string first = head(3 * kMiB) + std::string(kMiB, 'a');
    // A send may take just part of the data, so the loop drops what went and sends the rest.
    for (std::string_view rest = first; !rest.empty();) {
        const long n = platform::sendSome(held, rest.data(), rest.size());
        ASSERT_GT(n, 0);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The bytes have to be on disk before the sums below hold: 1 MiB written and 2 MiB still
    // promised to the held upload.
    while (used() < kMiB && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(used(), kMiB);

    // 6 MiB less the 2 kept free and the 3 promised leave 1 MiB.
    const std::uint64_t before = used();
    // The files leave 5 MiB of the 6, and the 2 still promised reduce that to the 3 MiB named in
    // the message. Less the 2 kept free, 1 MiB remains, too little for 2.
    testing::Reply refused = post(2 * kMiB);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.json()["error"],
              "The disk holding the data folder (" + dir.path() +
                  ") is full: this upload needs 2,097,152 bytes (2.0 MiB), and 2,097,152 bytes (2.0 MiB) are kept free "
                  "for the stores' next saves; 3,145,728 bytes (3.0 MiB) are free. Free some space on that disk and "
                  "try again.");
    EXPECT_EQ(used(), before) << "the refused body left nothing";
    // 200000 in hexadecimal is 2,097,152 bytes, or 2 MiB. At most 704 bytes of the chunk are sent,
    // so the refusal has to rest on the announced size.
    testing::Reply chunked = testing::sendReadingReply(
        s.port(), "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n",
        [n = 0]() mutable -> std::string_view { return n++ < 64 ? std::string_view("chunk bytes") : std::string_view(); });
    EXPECT_EQ(chunked.status, 503) << "a chunk of 2 MiB";
    EXPECT_EQ(used(), before);
    // Exactly the 1 MiB that remains, so the bound is inclusive.
    testing::Reply fits = post(kMiB);
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body, std::to_string(kMiB) + "\n");

    // Once the held upload is whole its promise is spent, and the 2 MiB fit.
    const std::string second(2 * kMiB, 'a');
    for (std::string_view rest = second; !rest.empty();) {
        const long n = platform::sendSome(held, rest.data(), rest.size());
        ASSERT_GT(n, 0);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Reads until the end of the headers, which is enough for the status line. A closed connection
    // or a silent minute ends the loop, and the check below then fails with what was read.
    std::string reply;
    char buf[4096];
    while (reply.find("\r\n\r\n") == std::string::npos && platform::waitReadable(held, std::chrono::minutes(1))) {
        const long n = platform::receiveSome(held, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    platform::closeSocket(held);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    while (used() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With the folder empty again, 6 MiB less the 2 kept free leave 4, and the upload refused
    // before is accepted.
    EXPECT_EQ(post(2 * kMiB).status, 200);
}

// A disk that fills although the budget saw room (another program wrote
// to it meanwhile): the write fails, and the sender is told in the same
// sentence as any full disk, whatever the framing; the part kept goes. The
// disk is a small tmpfs of its own, so the test runs as root only.
TEST(UploadSpool, ADiskThatFillsUnderAnUploadIsSaidInWordsInEitherFraming) {
    namespace fs = std::filesystem;
    // Holds the mount point. It is declared before `small` and so destroyed after it.
    testing::TempDir holder;
    const std::string disk = holder.path() + "/disk";
    fs::create_directories(disk);
    testing::SmallDisk small;
    // A failed mount gives its reason, and the test is skipped with it instead of failing.
    if (auto why = small.mount(disk, 1u << 20)) GTEST_SKIP() << *why;
    {
        // The inner block stops the server before `small` is destroyed, so the server no longer
        // uses the disk by then.
        InPlaceServer s(
            disk, 16u << 20,
            [](http::Request& req, http::Response& res) {
                const http::BodyFile* f = req.bodyFile();
                http::writeJSON(res, 200, f ? f->size : 0);
            },
            [](http::ConnectionLimits& limits) {
                // Nothing is kept free and 1 TiB is claimed, so the check made beforehand lets 3
                // MiB pass. The failure then comes from a real write to the disk of 1 MiB.
                limits.keepFree = 0;
                limits.freeSpace = [] { return std::uint64_t(1) << 40; };
            });
        ASSERT_NE(s.port(), 0);
        // 3 MiB are exactly 48 pieces of 64 KiB, so the unsigned count in the sender reaches 0 and
        // does not wrap past it.
        constexpr std::uint64_t kBody = 3u << 20;
        const std::string piece(64u << 10, 'b');
        struct Case {
            const char* framing;
            std::string head;
            bool chunked;
        } cases[] = {
            {"by length", "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n", false},
            {"chunked", "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        };
        for (const auto& c : cases) {
            std::uint64_t left = kBody;
            std::string chunk;
            testing::Reply r = testing::sendReadingReply(s.port(), c.head, [&]() -> std::string_view {
                if (left == 0) return {};
                left -= piece.size();
                if (!c.chunked) return piece;
                // 10000 in hexadecimal is 65536, the length of `piece`, so the two must change
                // together. The last piece carries the closing chunk with it.
                chunk = "10000\r\n" + piece + "\r\n" + (left == 0 ? "0\r\n\r\n" : "");
                return chunk;
            });
            EXPECT_EQ(r.status, 503) << c.framing << ": " << r.body;
            const std::string error = r.json().value("error", "");
            // Just the start is compared, because the amounts that follow depend on the framing
            // and on how much was written.
            EXPECT_TRUE(error.starts_with("The disk holding the data folder (" + disk + ") is full: this upload needs "))
                << c.framing << ": " << error;
            const auto until = std::chrono::steady_clock::now() + kUploadPatience;
            // Waits for the failed body's file to go, so that the second framing also starts on an
            // empty disk.
            while (!filesIn(disk).empty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(filesIn(disk).empty()) << c.framing;
        }
    }
}

}  // namespace
}  // namespace qmk
