// The platform layer on the system it was built for: the same cases run on
// Linux and, under Wine, on Windows.
#include <gtest/gtest.h>

#include <chrono>
#if defined(__linux__)
#include <sched.h>
#endif

#include "app/server.h"
#include "core/store_file.h"
#include "platform/cores.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "tests/platform/fake_log.h"
#include "tests/support/test_server.h"

namespace qmk::platform {
namespace {

using qmk::testing::ScopedEnv;
using qmk::testing::TempDir;

using qmk::testing::fakeToolLog;
using qmk::testing::waitForFakeToolLog;

// The names a Linux-made file can carry that Windows refuses, and the name
// each becomes there; the rule is the same on every system, only where it
// applies differs.
TEST(FileNames, WindowsRuleAndTheNameEachBecomes) {
    struct Case {
        std::string name;
        bool allowed;
        std::string safe;
    } cases[] = {
        {"invoice.pdf", true, "invoice.pdf"},
        {"पत्र ०१.pdf", true, "पत्र ०१.pdf"},
        {"a?b.pdf", false, "a_b.pdf"},
        {"say \"hi\".txt", false, "say _hi_.txt"},
        {"a|b<c>d*e:f.txt", false, "a_b_c_d_e_f.txt"},
        {"back\\slash", false, "back_slash"},
        {"tab\there", false, "tab_here"},
        {"ends with dot.", false, "ends with dot_"},
        {"ends with space ", false, "ends with space_"},
        {"CON", false, "_CON"},
        {"con.txt", false, "_con.txt"},
        {"Nul.tar.gz", false, "_Nul.tar.gz"},
        {"COM1.pdf", false, "_COM1.pdf"},
        {"lpt9", false, "_lpt9"},
        {"AUX .txt", false, "_AUX .txt"},
        {"COM0.pdf", true, "COM0.pdf"},
        {"COM10.pdf", true, "COM10.pdf"},
        {"CONSOLE.txt", true, "CONSOLE.txt"},
        {"123_CON", true, "123_CON"},
        {"", false, "_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowsAllowsName(c.name), c.allowed) << c.name;
        EXPECT_EQ(windowsSafeName(c.name), c.safe) << c.name;
        EXPECT_TRUE(windowsAllowsName(windowsSafeName(c.name))) << c.name;
        EXPECT_EQ(nameWritableHere(c.name), kAnyNameCharacter ? !c.name.empty() : c.allowed) << c.name;
        EXPECT_EQ(writableNameHere(c.name), kAnyNameCharacter ? c.name : c.safe) << c.name;
    }
}

// The length limit counts bytes on Linux and UTF-16 units on Windows, where
// a Devanagari letter is three bytes but one unit and an emoji two units.
TEST(FileNames, LengthLimit) {
    std::string ka, smile;
    for (int i = 0; i < 100; ++i) ka += "\u0915";
    for (int i = 0; i < 128; ++i) smile += "\U0001F600";
    const struct {
        std::string name;
        bool onLinux, onWindows;
    } cases[] = {
        {std::string(255, 'a'), true, true},
        {std::string(256, 'a'), false, false},
        {ka, false, true},
        {smile, false, false},
        {smile.substr(4), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameFitsHere(c.name), kAnyNameCharacter ? c.onLinux : c.onWindows) << c.name.size();
}

TEST(InstanceLock, StaleAddressIsClearedUntilPublished) {
    TempDir dir;
    const std::string path = dir.path() + "/quillmark.lock";
    qmk::testing::writeFile(path, "http://127.0.0.1:1");
    {
        auto lock = InstanceLock::acquire(path);
        ASSERT_TRUE(lock);
        EXPECT_EQ(readPublished(path), "");
        EXPECT_FALSE(InstanceLock::acquire(path));
        lock->publish("http://127.0.0.1:5000");
        EXPECT_EQ(readPublished(path), "http://127.0.0.1:5000");
    }
    EXPECT_TRUE(InstanceLock::acquire(path));
}

// Every argument reaches the child whole: on Windows through the quoting of
// one command line that the child splits again.
TEST(Process, ArgumentsArriveUnchanged) {
    TempDir dir;
    const std::string log = dir.path() + "/log";
    ScopedEnv env({{"QMK_FAKE_LOG", log}});
    const std::vector<std::string> args = {
        "plain", "two words", "", "tab\there", R"(say "hi")", R"(ends\)", R"(C:\Program Files\)", R"(\\server\share)",
        R"(a\\"b)", R"(\")", "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 x",  // नमस्ते
        "it's", "%PATH%", "a&b|c>d^e", "--app=http://127.0.0.1:5000/?a=1&b=2",
    };
    std::vector<std::string> argv = {QMK_FAKE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = runProcess(argv, RunOptions{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 0);
    auto lines = fakeToolLog(log);
    ASSERT_EQ(lines.size(), args.size() + 1);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(lines[i + 1], "arg " + args[i]) << i;

    // A detached start gets them the same way.
    std::filesystem::remove(fsPath(log));
    argv.resize(3);
    ASSERT_FALSE(startDetached(argv, true));
    lines = waitForFakeToolLog(log, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "arg plain");
    EXPECT_EQ(lines[2], "arg two words");
}

TEST(Process, ExitStatusAndOutput) {
    ScopedEnv env({{"QMK_FAKE_OUT", "one line"}, {"QMK_FAKE_EXIT", "3"}});
    auto r = runProcess({QMK_FAKE_TOOL}, RunOptions{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 3);
    EXPECT_EQ(r->out, "one line");
    std::string error;
    EXPECT_FALSE(runProcess({"qmk-no-such-program"}, RunOptions{}, &error));
    EXPECT_NE(error.find("executable file not found"), std::string::npos) << error;
}

// A program past its time limit is ended, and what it wrote before stays.
// The limit leaves the program time to start and write first: under Wine on a
// busy machine a start alone can take more than a second.
TEST(Process, TimeLimitEndsTheProgram) {
    ScopedEnv env({{"QMK_FAKE_OUT", "hi"}, {"QMK_FAKE_SLEEP_MS", "120000"}});
    RunOptions options;
    options.timeout = std::chrono::milliseconds(5000);
    const auto start = std::chrono::steady_clock::now();
    auto r = runProcess({QMK_FAKE_TOOL}, options);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timedOut);
    EXPECT_EQ(r->exitCode, -1);
    EXPECT_EQ(r->out, "hi");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A stop asked for ends the program long before its time limit.
TEST(Process, StopEndsTheProgram) {
    ScopedEnv env({{"QMK_FAKE_OUT", "hi"}, {"QMK_FAKE_SLEEP_MS", "120000"}});
    RunOptions options;
    options.timeout = std::chrono::minutes(10);
    int asked = 0;
    options.stopWhen = [&asked] { return ++asked > 3; };
    auto r = runProcess({QMK_FAKE_TOOL}, options);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->stopped);
    EXPECT_FALSE(r->timedOut);
    EXPECT_EQ(r->exitCode, -1);
}

// The store's save: a synced temporary file renamed over the old one, in
// folders with non-ASCII names and past Windows' old 260-character limit.
TEST(ProgramSearch, OnlyFoldersNamedOutright) {
    struct Case {
        const char* path;
        char separator;
        bool windows;
        std::vector<std::string> want;
    } cases[] = {
        {"/usr/bin::.:bin:/opt/x/", ':', false, {"/usr/bin", "/opt/x/"}},
        {"", ':', false, {}},
        {"C:\\Windows\\system32;;.;tools;\"C:\\Program Files\\Git\\cmd\";C:bin;\\\\server\\share;D:/x", ';', true,
         {"C:\\Windows\\system32", "C:\\Program Files\\Git\\cmd", "\\\\server\\share", "D:/x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(absolutePathEntries(c.path, c.separator, c.windows), c.want) << c.path;
}

TEST(ProgramSearch, KnownInstallFoldersForAllUsersThenPerUser) {
    std::map<std::string, std::string> vars = {
        {"ProgramFiles", "C:\\Program Files\\"}, {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"LOCALAPPDATA", "C:\\Users\\Ram\\AppData\\Local"}};
    auto env = [&](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(knownInstallFolders("MSEDGE.EXE", env),
              (std::vector<std::string>{"C:\\Program Files (x86)\\Microsoft\\Edge\\Application",
                                        "C:\\Program Files\\Microsoft\\Edge\\Application",
                                        "C:\\Users\\Ram\\AppData\\Local\\Microsoft\\Edge\\Application"}));
    EXPECT_EQ(knownInstallFolders("tesseract.exe", env),
              (std::vector<std::string>{"C:\\Program Files\\Tesseract-OCR", "C:\\Program Files (x86)\\Tesseract-OCR",
                                        "C:\\Users\\Ram\\AppData\\Local\\Programs\\Tesseract-OCR",
                                        "C:\\Users\\Ram\\AppData\\Local\\Tesseract-OCR"}));
    EXPECT_TRUE(knownInstallFolders("powershell.exe", env).empty());
    // A variable that is unset or not a full path adds nothing.
    vars = {{"ProgramFiles", "relative\\dir"}, {"LOCALAPPDATA", ""}};
    EXPECT_TRUE(knownInstallFolders("chrome.exe", env).empty());
}

#ifndef _WIN32
// A program of the same name in the current folder is never the one found,
// however PATH names the current folder.
TEST(ProgramSearch, ACopyInTheCurrentFolderIsNotStarted) {
    TempDir dir;
    const std::string decoy = dir.path() + "/qmk-decoy-tool";
    std::filesystem::copy_file(QMK_FAKE_TOOL, decoy);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const char* path : {"", ".", "/nonexistent::.", "./"}) {
        ScopedEnv env(std::map<std::string, std::string>{{"PATH", path}});
        EXPECT_EQ(findExecutable("qmk-decoy-tool"), std::nullopt) << "PATH=" << path;
    }
    ScopedEnv env({{"PATH", "/nonexistent:" + dir.path()}});
    EXPECT_EQ(findExecutable("qmk-decoy-tool"), decoy);
    std::filesystem::current_path(before);
}
#endif

TEST(Files, DurableReplaceUnderAnyName) {
    TempDir dir;
    const std::string devanagari = "\xe0\xa4\xa6\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa4\xbe\xe0\xa4\xb5\xe0\xa5"
                                   "\x87\xe0\xa4\x9c\xe0\xa4\xbc";  // दस्तावेज़
    std::string deep = dir.path();
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i)) + " " + devanagari;
    const std::string folders[] = {dir.path(), dir.path() + "/" + devanagari + " office", deep};
    for (const auto& folder : folders) {
        std::string made;
        for (std::size_t at = dir.path().size(); at != std::string::npos;) {
            at = folder.find('/', at + 1);
            made = folder.substr(0, at);
            ASSERT_FALSE(makeDirectory(made)) << made;
        }
        ASSERT_TRUE(isDirectory(folder));
        const std::string file = folder + "/" + devanagari + ".json";
        ASSERT_TRUE(writeFileDurably(file, "first")) << file.size();
        auto second = writeFileDurably(file, "second, longer");
        ASSERT_TRUE(second) << second.error().message;
        std::string bytes, error;
        EXPECT_EQ(readWholeFile(file, bytes, error), ReadStatus::Ok) << error;
        EXPECT_EQ(bytes, "second, longer");
        std::string none;
        EXPECT_EQ(readWholeFile(file + ".tmp", none, error), ReadStatus::Missing);
    }
    EXPECT_GT(deep.size(), 300u);
}

TEST(Files, ErrorsNameTheOperationPathAndReason) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.path() + "/absent/store.json", "open " + dir.path() + "/absent/store.json.tmp: No such file or directory"},
        {dir.path() + "/" + std::string(300, 'n') + ".json",
         "open " + dir.path() + "/" + std::string(300, 'n') + ".json.tmp: File name too long"},
    };
    for (const auto& c : cases) {
        auto r = writeFileDurably(c.path, "x");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
    std::string bytes, error;
    EXPECT_EQ(readWholeFile(dir.path() + "/absent/store.json", bytes, error), ReadStatus::Missing);
    auto mk = makeDirectory(dir.path() + "/absent/sub");
    ASSERT_TRUE(mk);
    EXPECT_EQ(*mk, "mkdir " + dir.path() + "/absent/sub: No such file or directory");
}

TEST(Environment, ValuesRoundTripAsUTF8) {
    const std::string user = "C:\\Users\\\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\xae\\AppData\\Local";  // राम
    setEnv("QMK_PLATFORM_TEST", user);
    EXPECT_EQ(getEnv("QMK_PLATFORM_TEST"), user);
    setEnv("QMK_PLATFORM_TEST", "");
    EXPECT_EQ(getEnv("QMK_PLATFORM_TEST"), "");
    unsetEnv("QMK_PLATFORM_TEST");
    EXPECT_EQ(getEnv("QMK_PLATFORM_TEST"), std::nullopt);
}

// A start with no QMK_DATA_DIR keeps its data under LOCALAPPDATA, here one
// with a non-ASCII user name.
TEST(DataFolder, DefaultFolderIsMadeUnderLocalAppData) {
    TempDir dir;
    const std::string base = dir.path() + "/\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\xae";
    ASSERT_FALSE(makeDirectory(base));
    ScopedEnv env({{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", base}, {"QMK_NO_OPEN", "1"}, {"QMK_LISTEN", "127.0.0.1:0"}});
    auto started = Server::start({});
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(started->server);
    const std::string folder = utf8Path(fsPath(base) / "Tarnwell" / "Quillmark");
    EXPECT_EQ(*applicationDataDir(), folder);
    std::string bytes, error;
    EXPECT_EQ(readWholeFile(folder + "/quillmark_data.json", bytes, error), ReadStatus::Ok) << error;
    EXPECT_TRUE(isDirectory(folder + "/attachments"));
    EXPECT_EQ(readPublished(folder + "/quillmark.lock"), started->server->address());
}

TEST(SecureRandom, FreshBytesOfTheAskedLength) {
    auto a = secureRandom(32), b = secureRandom(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(secureRandom(0), std::string());
}

#if defined(__linux__)
// A process started on some processors only (taskset, a container's CPU
// set) spreads its work over those.
TEST(Cores, OnlyThoseTheProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCores(), static_cast<std::size_t>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::size_t held = usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(held, 1u);
}
#endif

}  // namespace
}  // namespace qmk::platform
