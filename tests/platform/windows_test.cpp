// The Windows side of the platform layer under Wine: the programs it starts
// are stand-ins beside this test, whose folder leads PATH here, so each
// command line is checked as the program received it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/server.h"
#include "core/store_file.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "tests/platform/fake_log.h"
#include "tests/support/test_server.h"

namespace qmk::platform {
namespace {

using qmk::testing::ScopedEnv;
using qmk::testing::TempDir;

using qmk::testing::fakeToolLog;
using qmk::testing::waitForFakeToolLog;

// The folder of this test program, where the build put the stand-ins.
std::string standInFolder() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return utf8Path(fsPath(utf8Path(self)).parent_path());
}

std::string pathWithStandIns() { return standInFolder() + ";" + getEnv("PATH").value_or(""); }

class Stand : public ::testing::Test {
protected:
    TempDir dir;
    std::string log = dir.path() + "/log";
    ScopedEnv path{std::map<std::string, std::string>{{"PATH", pathWithStandIns()}}};
};

// Local times follow Windows' zone, whatever TZ says: Git for Windows'
// shells hand their programs a TZ in the C runtime's format, which the
// runtime's own local time would follow instead.
TEST(Clock, LocalTimeIsWindowsZoneNotTZ) {
    const char* kept = std::getenv("TZ");
    const std::string before = kept ? kept : "";
    // No zone of Windows is 3:17 west of UTC.
    _putenv("TZ=QMK+3:17");
    _tzset();
    const std::time_t at = std::time(nullptr);
    std::tm crt{}, got{};
    localtime_s(&crt, &at);
    const long offset = localTime(at, got);
    _putenv(("TZ=" + before).c_str());
    _tzset();

    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    const long bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    EXPECT_EQ(offset, -bias * 60L);
    std::tm copy = got;
    EXPECT_EQ(_mkgmtime(&copy) - at, offset);
    EXPECT_NE(crt.tm_hour * 60 + crt.tm_min, got.tm_hour * 60 + got.tm_min);
}

// Programs are found where their installers put them, or registered them,
// or on PATH; a copy in the current folder is never started.
TEST(ProgramSearch, InstallFoldersAndRegistryNotTheCurrentFolder) {
    TempDir cwd, machine, user, registered;
    const std::string standIn = standInFolder() + "\\msedge.exe";
    for (const char* name : {"msedge.exe", "chrome.exe", "tesseract.exe"})
        std::filesystem::copy_file(fsPath(standIn), fsPath(cwd.path() + "\\" + name));
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(fsPath(cwd.path()));
    ScopedEnv env(std::map<std::string, std::string>{{"PATH", "C:\\windows\\system32;.;"},
                                                     {"ProgramFiles", machine.path()},
                                                     {"ProgramFiles(x86)", machine.path() + "\\none"},
                                                     {"LOCALAPPDATA", user.path()}});
    for (const char* name : {"msedge.exe", "chrome.exe", "tesseract.exe", "msedge"})
        EXPECT_EQ(findExecutable(name), std::nullopt) << name;
    // The decoy is not taken for an installed OCR program either.
    EXPECT_FALSE(ocrInstalled());

    auto place = [&](const std::string& folder, const char* name) {
        std::filesystem::create_directories(fsPath(folder));
        std::filesystem::copy_file(fsPath(standIn), fsPath(folder + "\\" + name));
        return folder + "\\" + name;
    };
    const std::string edge = place(machine.path() + "\\Microsoft\\Edge\\Application", "msedge.exe");
    const std::string chrome = place(user.path() + "\\Google\\Chrome\\Application", "chrome.exe");
    EXPECT_EQ(findExecutable("msedge.exe"), edge);
    EXPECT_EQ(findExecutable("msedge"), edge);
    EXPECT_EQ(findExecutable("chrome.exe"), chrome);

    // Tesseract's installer records its folder in the registry.
    const std::string tesseract = place(registered.path() + "\\OCR", "tesseract.exe");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Tesseract-OCR", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::wstring dirText = fsPath(registered.path() + "\\OCR").wstring();
    RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dirText.c_str()),
                   static_cast<DWORD>((dirText.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    EXPECT_EQ(findExecutable("tesseract.exe"), tesseract);
    EXPECT_TRUE(ocrInstalled());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Tesseract-OCR");
    std::filesystem::current_path(before);
}

TEST_F(Stand, BrowserWindowAndFolder) {
    ScopedEnv env({{"QMK_FAKE_LOG", log}});
    ASSERT_FALSE(openAppWindow("http://127.0.0.1:5000"));
    EXPECT_EQ(waitForFakeToolLog(log, 3), (std::vector<std::string>{"program msedge.exe", "arg --app=http://127.0.0.1:5000",
                                                            "arg --start-maximized"}));
    std::filesystem::remove(fsPath(log));
    const std::string folder = "C:\\Users\\\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\xae\\Office Data\\";  // राम
    ASSERT_FALSE(openFolder(folder));
    EXPECT_EQ(waitForFakeToolLog(log, 2), (std::vector<std::string>{"program explorer.exe", "arg " + folder}));
}

TEST_F(Stand, PrinterListThroughPowerShell) {
    // The stand-in's text output ends its lines in CR LF.
    ScopedEnv env({{"QMK_FAKE_LOG", log}, {"QMK_FAKE_OUT", "HP LaserJet 1020\n   \nOffice Printer \n"}});
    auto printers = listSystemPrinters();
    ASSERT_TRUE(printers) << printers.error();
    EXPECT_EQ(*printers, (std::vector<std::string>{"HP LaserJet 1020", "Office Printer"}));
    EXPECT_EQ(fakeToolLog(log), (std::vector<std::string>{
                               "program powershell.exe", "arg -NoProfile", "arg -ExecutionPolicy", "arg Bypass",
                               "arg -Command", "arg Get-CimInstance Win32_Printer | Select-Object -ExpandProperty Name"}));
    ScopedEnv failing(std::map<std::string, std::string>{{"QMK_FAKE_EXIT", "1"}});
    EXPECT_EQ(listSystemPrinters().error(), "exit status 1");
}

TEST_F(Stand, ScanThroughPowerShell) {
    const std::string out = "C:\\scans\\Ram's \xe2\x80\x99scan\xe2\x80\x99.jpg";
    {
        ScopedEnv env({{"QMK_FAKE_LOG", log}});
        ASSERT_TRUE(acquireScan(out));
        EXPECT_EQ(fakeToolLog(log), (std::vector<std::string>{"program powershell.exe", "arg -NoProfile",
                                                         "arg -ExecutionPolicy", "arg Bypass", "arg -Command",
                                                         "arg " + scanScript(out)}));
    }
    struct Case {
        const char* output;
        const char* exit;
        std::string error;
    } cases[] = {
        {"Exception calling \"ShowAcquireImage\"\nScan cancelled\n", "1",
         "scanner could not capture the document: Exception calling \"ShowAcquireImage\"\r\nScan cancelled"},
        {"", "2", "scanner could not capture the document: exit status 2"},
    };
    for (const auto& c : cases) {
        ScopedEnv env({{"QMK_FAKE_OUT", c.output}, {"QMK_FAKE_EXIT", c.exit}});
        auto r = acquireScan(out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(Stand, OCRThroughTesseract) {
    const std::string image = "C:\\Invoices\\bill 7.png";
    {
        // One worker thread, set in the child's own environment block.
        ScopedEnv env({{"QMK_FAKE_LOG", log}, {"QMK_FAKE_OUT", "  Invoice 42\n\f"}, {"QMK_FAKE_ENV", "OMP_THREAD_LIMIT"}});
        EXPECT_EQ(runSystemOCR(image), "Invoice 42");
        EXPECT_EQ(fakeToolLog(log), (std::vector<std::string>{"program tesseract.exe", "arg " + image, "arg stdout",
                                                         "arg -l", "arg eng", "env OMP_THREAD_LIMIT=1"}));
    }
    ScopedEnv failing({{"QMK_FAKE_OUT", "text"}, {"QMK_FAKE_EXIT", "1"}});
    EXPECT_EQ(runSystemOCR(image), "");
}

TEST(DataFolder, LocalAppDataElseAppData) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"QMK_DATA_DIR", "D:\\Office data "}}, "D:\\Office data "},
        {{{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local"}, {"APPDATA", "C:\\R"}},
         "C:\\Users\\a\\AppData\\Local\\Tarnwell\\Quillmark"},
        {{{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", "C:\\Users\\a\\AppData\\Roaming"}},
         "C:\\Users\\a\\AppData\\Roaming\\Tarnwell\\Quillmark"},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.env);
        auto d = applicationDataDir();
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, c.expected);
    }
    // Windows has no home-folder fallback.
    ScopedEnv none({{"QMK_DATA_DIR", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"HOME", "C:\\h"}});
    auto d = applicationDataDir();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, "LOCALAPPDATA/APPDATA not found");
}

// Names Windows cannot hold fail as any bad name does on Linux.
TEST(Files, NamesWindowsCannotHold) {
    TempDir dir;
    for (const char* name : {"a?b.json", "a<b>.json", "a|b.json", "a*b.json"}) {
        const std::string path = dir.path() + "/" + name;
        auto r = writeFileDurably(path, "x");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, "open " + path + ".tmp: Invalid argument");
    }
}

// A data folder whose name is not ASCII: a user profile such as
// C:\Users\Müller, or a folder named in Hindi. std::filesystem here reads a
// narrow string one byte to a character and writes a path out as UTF-8, so
// path(utf8).string() turns "Müller" into "MÃ¼ller" and the folder it names
// is not the user's; paths go through fsPath and utf8Path. The scans build
// their paths from the data folder (the stand-in scanner saves where the
// program tells it to), and so does a backup.
TEST(Files, DataFolderNamedOutsideASCII) {
    struct Case {
        std::string name;
        std::wstring wide;
    } cases[] = {
        {"\xe0\xa4\xa1\xe0\xa5\x87\xe0\xa4\x9f\xe0\xa4\xbe", L"\u0921\u0947\u091f\u093e"},  // डेटा
        {"M\xc3\xbcller", L"M\u00fcller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fsPath(c.name).wstring(), c.wide);
        EXPECT_EQ(utf8Path(fsPath(c.name)), c.name);

        TempDir dir;
        const std::string dataDir = utf8Path(fsPath(dir.path()) / fsPath(c.name));
        ASSERT_FALSE(makeDirectory(dataDir));
        testing::TestServer server({}, {}, dataDir);
        ASSERT_TRUE(server.ok()) << server.startError();
        std::map<std::string, std::string> tokens;
        {
            App& app = server.app();
            std::unique_lock lock(app.mu);
            app.data.initialized = true;
            app.data.company.name = "Acme Traders";  // a backup checks it can be restored
            tokens = testing::signInEveryRole(app);
            ASSERT_TRUE(app.saveLocked());
        }
        ScopedEnv scanner(std::map<std::string, std::string>{{"QMK_FAKE_SAVE", QMK_FIXTURES "/vault/scan.jpg"},
                                                             {"PATH", pathWithStandIns()}});

        auto vault = server.post("/api/vault/scan", R"({"title":"Factory licence"})", tokens["Admin"]);
        EXPECT_EQ(vault.status, 200) << vault.body;

        auto enterprise = server.post("/api/enterprise/scan?kind=invoice", "", tokens["Admin"]);
        ASSERT_EQ(enterprise.status, 200) << enterprise.body;
        const std::string pdf = enterprise.json()["scanPath"].get<std::string>();
        EXPECT_TRUE(pdf.starts_with(dataDir)) << pdf;
        EXPECT_TRUE(std::filesystem::is_regular_file(fsPath(pdf)));
        EXPECT_EQ(enterprise.json()["fileName"].get<std::string>(), utf8Path(fsPath(pdf).filename()));

        // The archive library takes UTF-8 names of its own accord.
        auto backup = server.post("/api/backup", "", tokens["Admin"]);
        ASSERT_EQ(backup.status, 200) << backup.body;
        EXPECT_TRUE(std::filesystem::is_regular_file(fsPath(backup.json()["path"].get<std::string>())));

        // Nothing landed under a misread name beside the folder.
        std::vector<std::string> beside;
        for (const auto& e : std::filesystem::directory_iterator(fsPath(dir.path())))
            beside.push_back(utf8Path(e.path().filename()));
        EXPECT_EQ(beside, std::vector<std::string>{c.name});
    }
}

}  // namespace
}  // namespace qmk::platform
