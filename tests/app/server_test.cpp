/*
 * Checks how the program starts, which requests it answers and how it guards its data folder. Many
 * tests construct a TestServer, which starts a server in the test process; ok() and startError()
 * tell how that start went and must be looked at before the server is used. Data folder, listening
 * address and window opening are steered through environment variables, so other tests call
 * Server::start under a ScopedEnv or run the built program as a child process. The session check
 * at the end needs no socket: it calls the wrapped handler with requests built by hand.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app/auth.h"
#include "app/server.h"
#include "core/clock.h"
#include "platform/alert.h"
#include "platform/net.h"
#include "platform/process.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestServer;

// Used on the page and on the 404 replies alike, so the headers are required on failures as well
// as successes. The checks are EXPECT, which lets the caller's loop go on to its remaining cases.
void expectSecurityHeaders(const Reply& r) {
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
}

// The root page is answered by path alone: all five methods get the same 200 and HTML, so no
// method here may fall through to the 404.
TEST(Server, PageAssetsAndNotFound) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        Reply page = s.request(method, "/");
        EXPECT_EQ(page.status, 200) << method;
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page.body.find("<html"), std::string::npos);
        expectSecurityHeaders(page);
    }
    // Unknown API paths get the same plain-text 404 as any stray path, not a JSON error. The last
    // entry climbs out of the assets folder with ".." and must look no different from a file that
    // does not exist.
    for (const char* path : {"/index.html", "/favicon.ico", "/api/unknown", "/api/reset-admin", "/assets/nope.js",
                             "/assets/../core/main.cpp"}) {
        Reply r = s.get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "404 page not found\n") << path;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
        expectSecurityHeaders(r);
    }
    // The page's file name is valid below /assets/ only; the bare /index.html is among the 404
    // paths above.
    Reply asset = s.get("/assets/index.html");
    EXPECT_EQ(asset.status, 200);
    EXPECT_EQ(asset.header("Content-Type"), "text/html; charset=utf-8");
}

TEST(Server, RefusesOtherHostsAndOrigins) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    std::string port = std::to_string(s.server().port());
    struct Case {
        testing::Headers headers;
        int status;
    } cases[] = {
        {{{"Host", "127.0.0.1:" + port}}, 200},
        {{{"Host", "localhost:" + port}}, 200},
        {{{"Host", "evil.example:" + port}}, 403},
        {{{"Host", "127.0.0.1:1"}}, 403},
        {{{"Origin", "http://127.0.0.1:" + port}}, 200},
        {{{"Origin", "http://localhost:" + port}}, 200},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
    };
    for (const auto& c : cases) {
        Reply r = s.request("GET", "/", "", "", "", c.headers);
        // Each case holds exactly one header, so the first value identifies the case in a failure
        // message. A case with no headers would make this read past the end of an empty container.
        EXPECT_EQ(r.status, c.status) << c.headers.begin()->second;
        if (c.status == 403) {
            EXPECT_NE(r.body.find("\"error\""), std::string::npos);
        }
    }
}

// A request the server will refuse keeps nothing: an upload from a caller
// with no session, from a foreign page or through another host name is
// answered as its head arrives, and no byte of its body reaches the disk.
TEST(Server, RefusedUploadsWriteNothing) {
    namespace fs = std::filesystem;
    // The server runs for all four cases, so a file left by one of them would also show in the
    // next.
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    std::string token;
    {
        // One lock on the app's data covers both signing in and saving, and save() takes the lock
        // object itself. The block ends before the first request, because a handler that needs the
        // same mutex would otherwise wait for this thread for good.
        std::unique_lock lock(s.app().mu);
        token = testing::signInEveryRole(s.app()).at("Super Admin");
        ASSERT_TRUE(s.app().save(lock));
    }
    // Collects the paths of regular files at any depth. Comparing two such sets shows a file that
    // was added or removed, but not one whose content changed.
    auto filesNow = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(s.dataDir()))
            if (e.is_regular_file()) names.insert(e.path().string());
        return names;
    };
    const std::string self = "127.0.0.1:" + std::to_string(s.server().port());
    // The last two cases carry a valid token, so their 403 can come only from the Origin or the
    // Host, not from the session. The two 401 cases differ by message: no token at all against a
    // token nobody was given.
    struct Case {
        const char* name;
        std::string headers;
        int status;
        const char* error;
    } cases[] = {
        {"no session", "Host: " + self + "\r\n", 401, "Login required"},
        {"unknown session", "Host: " + self + "\r\nAuthorization: Bearer guessed\r\n", 401, "Session expired"},
        {"foreign page", "Host: " + self + "\r\nAuthorization: Bearer " + token + "\r\nOrigin: http://evil.example\r\n",
         403, "Request origin not allowed"},
        {"rebound host", "Host: evil.example:" + std::to_string(s.server().port()) + "\r\nAuthorization: Bearer " + token +
                             "\r\n",
         403, "Request host not allowed"},
    };
    // Taken after the save above, so the files written by that save count as present from the
    // start.
    const std::set<std::string> before = filesNow();
    for (const auto& c : cases) {
        // The head announces 1073741824 bytes, which is 1 GiB, while the sender below stops at 4
        // MiB. A server that waited for the full body before refusing could therefore never give
        // the expected reply.
        const std::string head = "POST /api/restore HTTP/1.1\r\n" + c.headers +
                                 "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1073741824\r\n\r\n";
        const std::string piece(16u << 10, 'x');
        std::size_t sent = 0;
        bool wrote = false;
        // Supplies the body piece by piece while the reply is awaited; an empty view ends it,
        // after 4 MiB / 16 KiB = 256 pieces at most. The folder is compared before each piece, so
        // a file created and deleted again before the reply can still be noticed. The returned
        // view points into piece, which outlives the call.
        Reply r = s.sendReadingReply(head, [&]() -> std::string_view {
            wrote |= filesNow() != before;
            if (sent >= (4u << 20)) return {};
            sent += piece.size();
            return piece;
        });
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.json()["error"].get<std::string>(), c.error) << c.name;
        EXPECT_FALSE(wrote) << c.name;
        // A last look after the reply, for a file that appeared once the final piece had been
        // handed over.
        EXPECT_EQ(filesNow(), before) << c.name;
    }
}

// "localhost" is served at the address it resolves to and the program
// names that address, so both names of it reach the server.
TEST(Server, LocalhostIsServedAtTheAddressBound) {
    // Port 0 lets the system pick a free port, so the real number has to be asked of the running
    // server before any URL or Host can be built.
    TestServer s({}, {{"QMK_LISTEN", "localhost:0"}});
    ASSERT_TRUE(s.ok()) << s.startError();
    const std::string port = std::to_string(s.server().port());
    // The reported address is the numeric one, although the setting said "localhost".
    EXPECT_EQ(s.server().address(), "http://127.0.0.1:" + port);
    EXPECT_EQ(testing::readFile(s.dataDir() + "/quillmark.lock"), s.server().address());
    for (const std::string& host : {"127.0.0.1:" + port, "localhost:" + port})
        EXPECT_EQ(s.request("GET", "/api/bootstrap", "", "", "", {{"Host", host}}).status, 200) << host;
}

// The flag counts only as a whole argument in exactly this spelling: another case, a single dash
// or an added "=1" leaves reset mode off. Its position does not matter, as the case with "other"
// in front shows.
TEST(Server, FlagsAreExactArguments) {
    struct Case {
        std::vector<std::string> args;
        bool reset;
    } cases[] = {
        {{"--reset-admin"}, true}, {{"--Reset-Admin"}, false}, {{"-reset-admin"}, false},
        {{"--reset-admin=1"}, false}, {{"other", "--reset-admin"}, true}, {{}, false},
    };
    for (const auto& c : cases) {
        TestServer s(c.args);
        ASSERT_TRUE(s.ok()) << s.startError();
        EXPECT_EQ(s.app().resetMode, c.reset);
    }
}

// Pins the order QMK_DATA_DIR, LOCALAPPDATA, APPDATA, XDG_DATA_HOME, HOME, where an empty variable
// counts as not set. The first is used exactly as given, relative path and trailing space
// included; the others get the program's own subfolders appended, and HOME gets .local/share
// before them.
TEST(Server, DataFolderResolution) {
    TempDir dir;
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"QMK_DATA_DIR", "rel/dir "}}, "rel/dir "},
        {{{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", "/l"}}, "/l/Tarnwell/Quillmark"},
        {{{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", "/a"}}, "/a/Tarnwell/Quillmark"},
        {{{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"XDG_DATA_HOME", "/x"}},
         "/x/Tarnwell/Quillmark"},
        {{{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/share/Tarnwell/Quillmark"},
    };
    // Each case blanks the variables that rank above the one it tests, since a value from the
    // machine running the tests would otherwise win.
    for (const auto& c : cases) {
        ScopedEnv env(c.env);
        auto d = applicationDataDir();
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, c.expected);
    }
    // With all five empty the lookup reports an error and does not fall back to some default such
    // as the current folder.
    ScopedEnv none({{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}});
    auto d = applicationDataDir();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, "LOCALAPPDATA/APPDATA not found");
}

TEST(Server, CreatesTheTenFolders) {
    TestServer s;
    ASSERT_TRUE(s.ok());
    // Walks the program's own list, so a renamed folder needs no change here; the count below is
    // fixed and has to follow when a folder is added or dropped.
    for (const auto& sub : dataSubfolders()) EXPECT_TRUE(std::filesystem::is_directory(s.dataDir() + "/" + sub)) << sub;
    EXPECT_EQ(dataSubfolders().size(), 10u);
}

// What a crash left half-made goes at the next start, by the names the
// program gives such files; files of the user's that look alike, and
// anything outside the data folder, stay.
TEST(Server, StartRemovesTemporaryFilesLeftByACrash) {
    namespace fs = std::filesystem;
    TempDir dir, outside;
    const std::string data = dir.path() + "/data";
    fs::create_directories(data + "/attachments");
    fs::create_directories(data + "/backups");
    fs::create_directories(data + "/vault_files/certificates");
    fs::create_directories(data + "/enterprise_documents");
    // Names in the forms the program uses for unfinished work, in the folders where each form is
    // expected. Digits vary in length from case to case, so the match cannot depend on a fixed
    // number of them.
    const std::vector<std::string> temporary = {
        "upload-4242-0",
        "restore_tmp.zip",
        "letter_pack_1765432100123456789.zip",
        "gst_pack_1765432100123456789.zip",
        "party_pack_17.zip",
        "vault_pack_3141592.zip",
        "cert_pack_2718.zip",
        "quillmark_data.json.tmp",
        "quillmark_audit_data.json.tmp",
        "attachments/upload-4242-7",
        "backups/.quillmark_backup_20260101_101010.zip.3.partial",
        "backups/.quillmark_backup_20260101_101010.zip.3.partial.Ab12xZ",  // the ZIP library's own
        "vault_files/import_99.tmp",
        "vault_files/certificates/cert_import_12.tmp",
        "enterprise_documents/.upload-4242-1",
    };
    // Near misses, each off by one trait: text before "upload-", a word where the pack number
    // belongs, a missing second number, an extra ".bak", no leading dot and no ".partial". The
    // last one has five characters after ".partial." where the removable name above has six.
    const std::vector<std::string> kept = {
        "attachments/1765432100_upload-4242-7",
        "attachments/letter_pack_final.zip",
        "attachments/notes.tmp",
        "backups/quillmark_backup_20260101_101010.zip",
        "upload-4242",
        "restore_tmp.zip.bak",
        "backups/quillmark_backup_20260101_101010.zip.Ab12xZ",
        "backups/.quillmark_backup_20260101_101010.zip.3.partial.Ab12x",
    };
    for (const auto& name : temporary) testing::writeFile(data + "/" + name, "left");
    // Kept files get a different text, so the check after the start also catches one that was
    // emptied or rewritten.
    for (const auto& name : kept) testing::writeFile(data + "/" + name, "mine");
    testing::writeFile(outside.path() + "/upload-4242-3", "not ours");
    // The file behind this link has a name that would be removed inside the data folder. It
    // survives only if the clean-up does not follow links out of that folder.
    fs::create_directory_symlink(outside.path(), data + "/linked");

    // The clean-up has to be finished when the start returns, because the files are looked at
    // straight afterwards.
    TestServer s({}, {}, data);
    ASSERT_TRUE(s.ok()) << s.startError();
    for (const auto& name : temporary) EXPECT_FALSE(fs::exists(data + "/" + name)) << name;
    for (const auto& name : kept) EXPECT_EQ(testing::readFile(data + "/" + name), "mine") << name;
    EXPECT_EQ(testing::readFile(outside.path() + "/upload-4242-3"), "not ours");
}

TEST(Server, FoldersAlreadyThereKeepTheirPermissions) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string data = dir.path() + "/private";
    fs::create_directory(data);
    fs::create_directory(data + "/attachments");
    // The mode of a freshly created folder depends on the umask, so it is set outright to have a
    // known value to compare with.
    fs::permissions(data, fs::perms::owner_all);
    fs::permissions(data + "/attachments", fs::perms::owner_all);
    TestServer s({}, {}, data);
    ASSERT_TRUE(s.ok()) << s.startError();
    EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(data + "/attachments").permissions(), fs::perms::owner_all);
    // New folders are the owner's alone.
    EXPECT_EQ(fs::status(data + "/backups").permissions(), fs::perms::owner_all);

    // Missing parents are made as well.
    TestServer nested({}, {}, dir.path() + "/a/b/c");
    ASSERT_TRUE(nested.ok()) << nested.startError();
    EXPECT_TRUE(fs::is_directory(dir.path() + "/a/b/c/vault_files"));
}

// Every local account could list the stored file names of a data folder
// made for all to read; one an earlier start made so is closed as well.
TEST(Server, DataFolderIsTheOwnersAlone) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string data = dir.path() + "/open";
    fs::create_directories(data + "/attachments");
    // Adds up to mode 0755: 0700 for the owner, 0050 for the group and 0005 for others. The start
    // has to bring it down to 0700.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    fs::permissions(data, open);
    fs::permissions(data + "/attachments", open);
    TestServer s({}, {}, data);
    ASSERT_TRUE(s.ok()) << s.startError();
    // The first two folders existed with open permissions; the other two are made by the start
    // itself. Both ways must end in the same owner-only mode.
    for (const std::string& folder : {data, data + "/attachments", data + "/backups", data + "/party_registers"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

TEST(Server, BusyPortAndDamagedStoreEndTheStart) {
    TestServer first;
    ASSERT_TRUE(first.ok());
    // The first server stays alive to the end of the test and so holds the port this one asks for.
    TestServer busy({}, {{"QMK_LISTEN", "127.0.0.1:" + std::to_string(first.server().port())}});
    EXPECT_FALSE(busy.ok());
    EXPECT_NE(busy.startError().find("listen tcp 127.0.0.1:"), std::string::npos);

    TempDir dir;
    // Valid JSON up to the "[", then closed by the wrong bracket, so the parser fails partway
    // through the text.
    testing::writeFile(dir.path() + "/quillmark_data.json", "{\"users\": [}");
    TestServer damaged({}, {}, dir.path());
    EXPECT_FALSE(damaged.ok());
    EXPECT_TRUE(damaged.startError().starts_with("database file is damaged: ")) << damaged.startError();
}

// The four stores are read side by side and none is written until all of
// them are read: a damaged one ends the start with its own words (the
// first in the stores' order when more are damaged) and leaves every store
// file as it was, a missing one still missing.
TEST(Server, ADamagedStoreEndsTheStartBeforeAnyStoreIsWritten) {
    namespace fs = std::filesystem;
    // The position in this list is the store's number in the cases below, and also the order that
    // decides which damage is reported first.
    const std::string names[] = {"quillmark_data.json", "quillmark_audit_data.json", "quillmark_vault_data.json",
                                 "quillmark_enterprise_data.json"};
    std::string made[4];
    {
        // One normal start produces four good store files, whose bytes are kept for filling each
        // case's folder. The block shuts that server down again before the cases run.
        TestServer first;
        ASSERT_TRUE(first.ok()) << first.startError();
        for (int i = 0; i < 4; ++i) made[i] = testing::readFile(first.dataDir() + "/" + names[i]);
    }
    struct Case {
        std::set<int> damaged;
        int missing;  // a store with no file yet
        const char* error;
    };
    // In each case one store is missing, since a start that wrote too early would create it. With
    // stores 1 and 3 damaged the audit message is expected, because 1 comes before 3; with 2 and 3
    // damaged it is the vault's.
    const Case cases[] = {
        {{0}, 1, "database file is damaged: "},
        {{1}, 0, "audit database is damaged: "},
        {{2}, 0, "document vault database is damaged: "},
        {{3}, 2, "enterprise database is damaged: "},
        {{1, 3}, 2, "audit database is damaged: "},
        {{2, 3}, 1, "document vault database is damaged: "},
    };
    // Whole seconds, which every file system (and Wine's) keeps exactly.
    const auto longAgo =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        for (int i = 0; i < 4; ++i) {
            if (i == c.missing) continue;
            const std::string path = dir.path() + "/" + names[i];
            testing::writeFile(path, c.damaged.contains(i) ? "{\"version\": [}" : made[i]);
            // The old time stamp gives away a file that was rewritten with the very same bytes,
            // which comparing content alone would miss.
            fs::last_write_time(path, longAgo);
        }
        TestServer s({}, {}, dir.path());
        EXPECT_FALSE(s.ok());
        EXPECT_TRUE(s.startError().starts_with(c.error)) << s.startError();
        for (int i = 0; i < 4; ++i) {
            const std::string path = dir.path() + "/" + names[i];
            // A leftover ".tmp" beside a store would mean that writing it had already begun.
            EXPECT_FALSE(fs::exists(path + ".tmp")) << names[i];
            if (i == c.missing) {
                EXPECT_FALSE(fs::exists(path)) << names[i];
                continue;
            }
            EXPECT_EQ(fs::last_write_time(path), longAgo) << names[i];
            EXPECT_EQ(testing::readFile(path), c.damaged.contains(i) ? "{\"version\": [}" : made[i]) << names[i];
        }
    }
}

TEST(Server, SecondStartOverTheSameFolderDoesNotServe) {
    TestServer first;
    ASSERT_TRUE(first.ok());
    // Called on the spot, so the environment is put back as soon as the start has returned while
    // its result is kept.
    auto started = [&] {
        ScopedEnv env({{"QMK_DATA_DIR", first.dataDir()}, {"QMK_NO_OPEN", "1"}, {"QMK_LISTEN", "127.0.0.1:0"}});
        return Server::start({});
    }();
    ASSERT_TRUE(started);
    // A start that finds the folder in use still succeeds, but with no server and exit status 0.
    // Callers have to test the pointer before using it, since a successful result alone does not
    // promise one.
    EXPECT_EQ(started->server, nullptr);
    EXPECT_EQ(started->exitStatus, 0);
    // The lock file must still name the first server; the second start may not put its own address
    // there.
    EXPECT_EQ(testing::readFile(first.dataDir() + "/quillmark.lock"), first.server().address());

    // A reset asked of a program already running cannot begin; the start
    // says so and what to do, where it once handed over without a word.
    ScopedEnv env({{"QMK_DATA_DIR", first.dataDir()}, {"QMK_NO_OPEN", "1"}, {"QMK_LISTEN", "127.0.0.1:0"}});
    auto reset = Server::start({"--reset-admin"});
    ASSERT_FALSE(reset);
    EXPECT_NE(reset.error().message.find("already running at " + first.server().address()), std::string::npos);
    EXPECT_NE(reset.error().message.find("--reset-admin cannot take effect"), std::string::npos);
    EXPECT_NE(reset.error().message.find("start it again with --reset-admin"), std::string::npos);
    // The refused request must not switch the running program into reset mode either.
    EXPECT_FALSE(first.app().resetMode);
}

// A second program over a running one opens a window on it, except for an
// automation check, which must neither touch the stores nor open a window.
TEST(Server, SecondProgramOverARunningOne) {
    TestServer first;
    ASSERT_TRUE(first.ok());
    TempDir bin;
    const std::string marker = bin.path() + "/opened";
    for (const char* browser : {"chromium", "google-chrome", "google-chrome-stable", "microsoft-edge", "xdg-open"}) {
        std::string script = bin.path() + "/" + browser;
        testing::writeFile(script, "#!/bin/sh\necho \"$@\" >> " + marker + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    struct Case {
        std::vector<std::string> args;
        bool opensWindow;
    } cases[] = {{{}, true}, {{"--automation-check"}, false}};
    for (const auto& c : cases) {
        // Clears the trace of the case before; otherwise the automation check would find the
        // marker left by the plain start.
        std::filesystem::remove(marker);
        // The scripts' folder comes first in PATH, so they are found before any real browser; the
        // system folders stay because the scripts need a shell.
        ScopedEnv env({{"QMK_DATA_DIR", first.dataDir()}, {"PATH", bin.path() + ":/usr/bin:/bin"}});
        // If the test run itself has this variable set, it must not suppress the window the first
        // case waits for.
        platform::unsetEnv("QMK_NO_OPEN");
        std::vector<std::string> argv = {QMK_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        platform::RunOptions options;
        // Ends a child that starts serving when it should have handed over and exited.
        options.timeout = std::chrono::seconds(20);
        auto r = platform::runProcess(argv, options);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exitCode, 0) << r->err;
        // The opener may still be running when the program has exited, so the marker is awaited
        // for up to 1500 × 20 ms = 30 seconds. The case that expects no window skips the wait and
        // looks once.
        for (int i = 0; i < 1500 && c.opensWindow && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(std::filesystem::exists(marker), c.opensWindow) << (c.args.empty() ? "plain" : c.args[0]);
        if (c.opensWindow) { EXPECT_NE(testing::readFile(marker).find(first.server().address()), std::string::npos); }
    }
}

TEST(Server, FatalStartIsOneLogLineAndStatusOne) {
    TempDir dir;
    // Damages the main store, so the child fails while reading it and never gets as far as
    // serving.
    testing::writeFile(dir.path() + "/quillmark_data.json", "not json");
    ScopedEnv env({{"QMK_DATA_DIR", dir.path()}, {"QMK_NO_OPEN", "1"}});
    platform::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    auto r = platform::runProcess({QMK_BINARY}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 1);
    // The match covers the whole error output. A dot does not match a line break in RE2 by
    // default, and the only one allowed is at the very end, so a second log line or anything
    // before the time stamp fails the test.
    EXPECT_TRUE(RE2::FullMatch(r->err, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Quillmark could not start\. The file )"
                                       R"(.*quillmark_data\.json is damaged and cannot be read \(database file is )"
                                       R"(damaged: .*\)\. It can be restored from a backup: [^\n]*\n)"))
        << r->err;
}

// A start that fails tells the desktop (a message box on Windows) what the
// log says, in the interface language: which store is damaged and how to
// put it back from a backup, or why else the start failed. The daily check
// has nobody watching it and shows nothing.
TEST(Server, FailedStartTellsTheUser) {
    // A folder made by one good start serves as the pattern for every case. The server is gone
    // again before the folder is copied.
    TempDir made;
    { TestServer s({}, {}, made.path()); ASSERT_TRUE(s.ok()) << s.startError(); }
    // Held open through all cases, so that the one listening on this address finds the port in
    // use.
    auto listener = platform::listenTCP("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    const std::string taken = "127.0.0.1:" + std::to_string(listener->bound.port);
    // The Hindi case shows that the language is picked out of a store too damaged to parse, even
    // with a space and a line break around the colon. Of its files the backup of 20250301 is named
    // over that of 20250101, and notes.zip does not count as a backup. The port case damages no
    // file, so its start gets as far as listening.
    struct Case {
        const char* name;
        const char* file;     // written into a copy of a good data folder
        std::string bytes;
        std::vector<std::string> backups;
        std::vector<std::string> args;
        std::string listen;
        std::vector<std::string> says;  // empty: no alert
    } cases[] = {
        {"a damaged main store, no backup", "quillmark_data.json", "not json", {}, {}, "",
         {"Quillmark could not start.\n\nThe file ", "quillmark_data.json is damaged", "there is none in ",
          "copy quillmark_data.json from it into "}},
        {"a damaged Hindi store names the newest backup", "quillmark_data.json",
         "{\"company\": {\"language\" :\n \"Hindi\", \"name\": [", {"Quillmark_Backup_20250101_090000.zip",
         "Quillmark_Backup_20250301_090000.zip", "notes.zip"}, {}, "",
         {"Quillmark शुरू नहीं हो सका।", "quillmark_data.json खराब है", "सबसे नया बैकअप Quillmark_Backup_20250301_090000.zip"}},
        {"a damaged audit store", "quillmark_audit_data.json", "{\"gstUnits\": 3", {}, {}, "",
         {"quillmark_audit_data.json is damaged", "copy quillmark_audit_data.json from it"}},
        {"the port is taken", nullptr, "", {}, {}, taken, {"Quillmark could not start: listen tcp " + taken}},
        {"the daily check", "quillmark_data.json", "not json", {}, {"--automation-check"}, "", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string data = dir.path() + "/data";
        std::filesystem::copy(platform::fsPath(made.path()), platform::fsPath(data),
                              std::filesystem::copy_options::recursive);
        // A lock file copied along would name the server that made the pattern folder. Removing a
        // file that is not there is no error for this call.
        std::filesystem::remove(platform::fsPath(data + "/quillmark.lock"));
        if (c.file) testing::writeFile(data + "/" + c.file, c.bytes);
        for (const auto& b : c.backups) testing::writeFile(data + "/backups/" + b, "zip");
        ScopedEnv env({{"QMK_DATA_DIR", data}, {"QMK_NO_OPEN", "1"},
                       {"QMK_LISTEN", c.listen.empty() ? "127.0.0.1:0" : c.listen}});
        std::vector<std::pair<std::string, std::string>> alerts;
        // Collects alerts instead of showing them. The callback refers to this round's vector, so
        // it is taken out again before the round can end, and ahead of the ASSERT that may leave
        // the test early.
        platform::setAlertStandIn([&](const std::string& caption, const std::string& text) {
            alerts.emplace_back(caption, text);
        });
        // As the program's start does it, without serving should a start succeed.
        StartFailure failure;
        // The start gets the failure record by pointer; the reason is added from the returned
        // error afterwards. Reporting yields exit status 1 in every case, including the daily
        // check that shows no alert.
        auto started = Server::start(c.args, {}, &failure);
        if (!started) {
            failure.reason = started.error().message;
            EXPECT_EQ(reportFailedStart(c.args, failure), 1) << c.name;
        }
        platform::setAlertStandIn({});
        ASSERT_FALSE(started) << c.name;
        if (c.says.empty()) {
            EXPECT_TRUE(alerts.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u) << c.name;
        EXPECT_EQ(alerts[0].first, "Quillmark") << c.name;
        for (const auto& words : c.says)
            EXPECT_NE(alerts[0].second.find(words), std::string::npos) << c.name << ": " << alerts[0].second;
        if (c.file) {
            // An alert about a damaged store must also give the data folder's full path, so that
            // the user can find the file it speaks of.
            EXPECT_NE(alerts[0].second.find(data), std::string::npos) << c.name;
        }
    }
    platform::closeSocket(listener->socket);
}

// The session check, driven directly with hand-made requests.
struct AuthCase {
    const char* name;
    std::string header;  // empty: no Authorization header
    int status;
    std::string body;
};

TEST(RequireAuth, SessionChecks) {
    TestServer s;
    ASSERT_TRUE(s.ok());
    App& app = s.app();
    // Read once, so all the expiry times below are offsets from the same moment.
    auto nowTime = now();
    {
        // The data lock is taken first and the session lock inside it. Both are released at the
        // end of the block, before the handler under test runs, so it is free to take them itself.
        std::unique_lock lock(app.mu);
        app.data.users.push_back(User{.id = 1, .fullName = "Asha", .username = "asha", .role = "Admin", .active = true});
        app.data.users.push_back(User{.id = 2, .fullName = "Old", .username = "old", .role = "HR", .active = false});
        std::unique_lock slock(app.sessionMu);
        app.sessions["good"] = Session{1, nowTime + std::chrono::hours(12)};
        app.sessions["expired"] = Session{1, nowTime - std::chrono::seconds(1)};
        app.sessions["inactive"] = Session{2, nowTime + std::chrono::hours(1)};
        // No user is added with id 9, so this session is still in date but its owner cannot be
        // found.
        app.sessions["gone"] = Session{9, nowTime + std::chrono::hours(1)};
    }
    // The inner handler answers with the name of the user it was handed, so a 200 body also proves
    // that the token led to the right person.
    http::Handler h = requireAuth(app, [](http::Request&, http::Response& res, const User& u) {
        http::writeJSON(res, 200, u.fullName);
    });
    // An exact "Bearer " prefix is taken off when present, and what remains is looked up as it
    // stands. Hence the bare token works, the prefix alone counts as no token, and "bearer good"
    // or a trailing space makes a token nobody holds. An unknown token gets the same "Session
    // expired" as one that ran out, while a session whose user is inactive or missing gets "User
    // unavailable".
    AuthCase cases[] = {
        {"no header", "", 401, "{\"error\":\"Login required\"}\n"},
        {"prefix only", "Bearer ", 401, "{\"error\":\"Login required\"}\n"},
        {"valid", "Bearer good", 200, "\"Asha\"\n"},
        {"bare token", "good", 200, "\"Asha\"\n"},
        {"lower-case prefix", "bearer good", 401, "{\"error\":\"Session expired\"}\n"},
        {"not trimmed", "Bearer good ", 401, "{\"error\":\"Session expired\"}\n"},
        {"expired", "Bearer expired", 401, "{\"error\":\"Session expired\"}\n"},
        {"inactive user", "Bearer inactive", 401, "{\"error\":\"User unavailable\"}\n"},
        {"deleted user", "Bearer gone", 401, "{\"error\":\"User unavailable\"}\n"},
    };
    for (const auto& c : cases) {
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/api/state";
        // Left out entirely for the first case, so that a missing header is tested and not an
        // empty one.
        if (!c.header.empty()) raw.set_header("Authorization", c.header);
        http::Request req(raw, nullptr);
        httplib::Response res;
        h(req, res);
        EXPECT_EQ(res.status, c.status) << c.name;
        EXPECT_EQ(res.body, c.body) << c.name;
    }
    // The expired session stays in the table.
    std::shared_lock slock(app.sessionMu);
    EXPECT_TRUE(app.sessions.contains("expired"));
}

}  // namespace
}  // namespace qmk
