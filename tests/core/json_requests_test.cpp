// Hostile JSON against the real server: bodies and store files nested far
// past the codec's limit are refused with a clear error, and the server
// keeps serving.
#include <gtest/gtest.h>

#include <string>

#include "tests/readers/zip_builder.h"
#include "tests/support/signed_in_api.h"

namespace qmk {
namespace {

using testing::Reply;

// A value nested `depth` lists deep.
std::string deepList(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class DeepRequests : public testing::SignedInAPI {
protected:
    DeepRequests() : SignedInAPI(Clock::from_time_t(1749988800)) {}
};

// 35,000 levels (70 KB) once ran the handler out of stack: in a text field
// (read only to be refused), in an opaque value and in a field no route has.
TEST_F(DeepRequests, BodiesNestedPastTheLimitAreRefused) {
    const std::string deep = deepList(35000);
    struct Case {
        std::string path;
        std::string body;
        bool signedIn;
        std::string error;  // empty: the decoder's own message
    } cases[] = {
        {"/api/login", R"({"username":)" + deep + R"(,"password":"x"})", false, "Invalid login"},
        {"/api/setup", R"({"company":{"name":)" + deep + "}}", false, "Invalid setup data"},
        {"/api/recovery/create-user", R"({"fullName":)" + deep + "}", false, "Invalid new user request"},
        {"/api/save/employees", R"({"name":)" + deep + "}", true, ""},
        {"/api/audit/save/gst-drafts",
         R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":{"a":)" + deep + "}}", true, ""},
        {"/api/enterprise/save/category", R"({"name":"x","extra":)" + deep + "}", true, ""},
        {"/api/vault/save/rule", deep, true, ""},
    };
    for (const auto& c : cases) {
        Reply r = c.signedIn ? call("POST", c.path, c.body) : server->post(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.path << ": " << r.body.substr(0, 200);
        EXPECT_EQ(error(r), c.error.empty() ? std::string(json::kTooDeep) : c.error) << c.path;
        ASSERT_EQ(server->get("/api/bootstrap").status, 200) << "server gone after " << c.path;
    }
    // Nothing was kept.
    EXPECT_EQ(server->store().value("employees", json::Value()), json::Value());
}

// The same depth inside an upload: every pack's manifest and the restore's
// main store entry are read by the one codec, so each upload is refused (a
// document pack's manifest taken as absent) and the server keeps serving.
TEST_F(DeepRequests, ArchiveEntriesNestedPastTheLimitAreRefused) {
    const std::string deep = deepList(35000);
    const json::Value usersBefore = server->store()["users"];
    struct Case {
        const char* route;
        const char* entry;
        std::string text;
        int status;
        std::string error;  // empty: none
    } cases[] = {
        {"/api/restore", "quillmark_data.json", R"({"initialized":true,"users":)" + deep + "}", 400,
         "Backup database is invalid"},
        {"/api/audit/import-letter-pack", "letter_pack_manifest.json", R"({"letters":)" + deep + "}", 400,
         "Letter data pack manifest is invalid"},
        {"/api/audit/import-gst-pack", "manifest.json", R"({"format":)" + deep + "}", 400,
         "GST data pack manifest is invalid"},
        {"/api/import/party-data-pack", "manifest.json", R"({"parties":)" + deep + "}", 400,
         "Party Data Pack manifest is missing or unsupported"},
        {"/api/certificates/import-pack", "manifest.json", R"({"certificates":)" + deep + "}", 400,
         "This is not a valid Quillmark Certificate Restore/Merge Pack"},
        // A document pack's manifest is optional: one that does not decode is none.
        {"/api/vault/import-pack", "manifest.json", R"({"documents":)" + deep + "}", 200, ""},
    };
    for (const auto& c : cases) {
        const std::string zip = testing::buildZip({{c.entry, c.text}});
        Reply r = postForm(c.route, {{"file", zip, "pack.zip", "application/zip"}});
        EXPECT_EQ(r.status, c.status) << c.route << ": " << r.body.substr(0, 200);
        if (!c.error.empty()) {
            EXPECT_EQ(error(r), c.error) << c.route;
        }
        ASSERT_EQ(server->get("/api/bootstrap").status, 200) << "server gone after " << c.route;
    }
    // The restore was refused whole.
    EXPECT_EQ(server->store()["users"], usersBefore);
}

// A store file nested past the limit (damaged, or written by hand) stops
// the start with the store's own message instead of a crash.
TEST(DeepStoreFiles, StopTheStartWithAClearError) {
    testing::TempDir dir;
    {
        testing::TestServer first({}, {}, dir.path());
        ASSERT_TRUE(first.ok()) << first.startError();
    }
    const std::string path = dir.path() + "/quillmark_data.json";
    std::string bytes = testing::readFile(path);
    const auto brace = bytes.rfind('}');
    ASSERT_NE(brace, std::string::npos);
    bytes.insert(brace, R"(, "extra": )" + deepList(35000));
    testing::writeFile(path, bytes);

    testing::TestServer again({}, {}, dir.path());
    EXPECT_FALSE(again.ok());
    EXPECT_NE(again.startError().find(json::kTooDeep), std::string::npos) << again.startError();
}

}  // namespace
}  // namespace qmk
