// The Windows side of the platform layer under Wine: the programs it starts
// are stand-ins beside this test (the program's own folder leads the Windows
// search order), so each command line is checked as the program received it.
#include <gtest/gtest.h>

#include "app/server.h"
#include "core/store_file.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/tools.h"
#include "tests/platform/fake_log.h"
#include "tests/support/test_server.h"

namespace qmk::platform {
namespace {

using qmk::testing::ScopedEnv;
using qmk::testing::TempDir;

using qmk::testing::fakeToolLog;
using qmk::testing::waitForFakeToolLog;

class Stand : public ::testing::Test {
protected:
    TempDir dir;
    std::string log = dir.path() + "/log";
};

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
        ScopedEnv scanner(std::map<std::string, std::string>{{"QMK_FAKE_SAVE", QMK_FIXTURES "/vault/scan.jpg"}});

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
