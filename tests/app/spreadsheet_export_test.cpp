// The CSV exports as a spreadsheet opens them: each is converted to XLSX by
// LibreOffice (formulas evaluated, as Calc does for a user) and read back, so
// a hostile name must arrive as a text cell, a code with zeros in front as
// text that keeps them, and a negative amount the system wrote must stay a
// number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>

#include "app/stores.h"
#include "audit/store.h"
#include "enterprise/store.h"
#include "readers/zip_read.h"
#include "records/store.h"
#include "vault/store.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestServer;

// Names that a spreadsheet would take as formulas, were they not marked as text.
const std::string kHostile[] = {R"(=HYPERLINK("http://x","y"))", "+1+1", "@SUM(1)", "-2+3"};
// A code a spreadsheet would read as the number 45.
const std::string kZeros = "0045";

// Asks the shell whether soffice is on the PATH: the exit status is 0 only when it is found, and
// what the lookup prints is thrown away.
bool haveLibreOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Decodes XML's five named entities, with &amp;amp; last: the escaped text &amp;lt; must end as
// the four characters &lt;, and decoding the ampersand first would turn it on into <. Numeric
// references such as &#10; stay as they are.
std::string xmlText(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // The search goes on after the replacement, so a decoded character never joins the text behind
    // it to make a new entity in the same pass.
    for (const auto& [from, to] : entities)
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::string_view(to).size())
            s.replace(at, std::string_view(from).size(), to);
    return s;
}

// One cell of the first sheet: its type attribute, its text (a shared string
// looked up) and whether it holds a formula.
struct Cell {
    // The type is empty when the cell has no t attribute, as a plain number may not; the text is
    // empty when there is no <v>.
    std::string type, text;
    bool formula = false;
};

// Reads the cells in document order and drops their references. An archive that does not open
// gives no cells, and an entry that is missing or unreadable counts as empty text, so the caller
// must check for an empty result.
std::vector<Cell> firstSheetCells(const std::string& xlsxPath) {
    auto archive = zipread::Archive::openFile(xlsxPath);
    if (!archive) return {};
    auto entry = [&](const std::string& name) {
        auto i = archive->find(name);
        if (!i) return std::string();
        auto e = archive->read(*i, 64u << 20);
        return e ? e->data : std::string();
    };
    // Cells point into this table by position, so each <si> adds one string, even an empty one;
    // leaving one out would shift all that follow.
    std::vector<std::string> shared;
    const std::string strings = entry("xl/sharedStrings.xml");
    // [\s\S] also matches line breaks, which a dot does not, and the lazy *? stops at the first
    // closing tag instead of running into the next string.
    const std::regex si("<si>([\\s\\S]*?)</si>"), t("<t[^>]*>([\\s\\S]*?)</t>");
    for (std::sregex_iterator it(strings.begin(), strings.end(), si), end; it != end; ++it) {
        // A named copy, because the iterator below keeps pointing into the string it searches.
        const std::string inner = (*it)[1];
        std::string text;
        // A string with mixed formatting is split into several <t> runs, which are joined here
        // into the text a user sees.
        for (std::sregex_iterator r(inner.begin(), inner.end(), t); r != end; ++r) text += xmlText((*r)[1]);
        shared.push_back(text);
    }
    std::vector<Cell> cells;
    const std::string sheet = entry("xl/worksheets/sheet1.xml");
    // The space after <c keeps <cols> and <col> out. The /> branch takes an empty cell by itself;
    // without it the match would run on and swallow the next cell's value.
    const std::regex c("<c ([^>]*?)(?:/>|>([\\s\\S]*?)</c>)"), type("t=\"([^\"]*)\""), v("<v>([\\s\\S]*?)</v>");
    for (std::sregex_iterator it(sheet.begin(), sheet.end(), c), end; it != end; ++it) {
        Cell cell;
        const std::string attrs = (*it)[1], body = (*it)[2];
        std::smatch m;
        if (std::regex_search(attrs, m, type)) cell.type = m[1];
        // Has no closing bracket, so that a formula element with attributes is found as well as a
        // bare <f>.
        cell.formula = body.find("<f") != std::string::npos;
        if (std::regex_search(body, m, v)) cell.text = xmlText(m[1]);
        // For type s the value is an index: <v>3</v> means shared[3]. An index past the table
        // gives empty text, which then fails the caller's comparisons.
        if (cell.type == "s" && !cell.text.empty()) {
            const std::size_t i = std::stoul(cell.text);
            cell.text = i < shared.size() ? shared[i] : "";
        }
        cells.push_back(cell);
    }
    return cells;
}

// Seeds every store with records whose text fields hold all four hostile names, since the test
// looks for each name in each export. A new export needs its four names in columns that it writes.
class SpreadsheetExports : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion here returns from SetUp, and the test body is then not run.
        if (!haveLibreOffice()) GTEST_SKIP() << "soffice (LibreOffice Calc) is not installed: skipped";
        ASSERT_TRUE(server.ok()) << server.startError();
        App& app = server.app();
        {
            // saveLocked is called with the store's mutex held; the block ends the lock before the
            // next store's is taken.
            std::unique_lock lock(app.mu);
            app.data.initialized = true;
            app.data.settings = defaultAppSettings();
            token = testing::signInEveryRole(app)["Admin"];
            Party p;
            p.id = 1;
            p.name = kHostile[0];
            p.contactPerson = kHostile[1];
            p.location = kHostile[2];
            p.notes = kHostile[3];
            p.code = kZeros;
            app.data.parties.push_back(p);
            Dispatch d;
            d.id = 1;
            d.partyName = kHostile[0];
            d.itemName = kHostile[1];
            d.destination = kHostile[2];
            d.transportName = kHostile[3];
            d.dispatchNo = kZeros;
            // Starts with a minus sign like the hostile -2+3, yet must open as a number: marking
            // everything that begins with a minus as text would fail the test.
            d.quantity = -500;
            app.data.dispatches.push_back(d);
            ASSERT_TRUE(app.saveLocked());
        }
        {
            AuditManager& audit = *server.stores().audit;
            std::unique_lock lock(audit.mu);
            BankTransaction t;
            t.id = 1;
            t.description = kHostile[0];
            t.reference = kHostile[1];
            t.partyName = kHostile[2];
            t.remarks = kHostile[3];
            t.debit = -500;
            audit.data.bankTransactions.push_back(t);
            TDSDeduction d;
            d.id = 1;
            d.deducteeName = kHostile[0];
            d.billNo = kHostile[1];
            d.pan = kHostile[2];
            d.section = kHostile[3];
            d.baseAmount = -500;
            audit.data.tdsDeductions.push_back(d);
            ASSERT_TRUE(audit.saveLocked());
        }
        {
            VaultManager& vault = *server.stores().vault;
            std::unique_lock lock(vault.mu);
            VaultDocument d;
            d.id = 1;
            d.title = kHostile[0];
            d.partyName = kHostile[1];
            d.documentNo = kHostile[2];
            d.subcategory = kHostile[3];
            d.amount = -500;
            vault.data.documents.push_back(d);
            ASSERT_TRUE(vault.saveLocked());
        }
        EnterpriseManager& ent = *server.stores().enterprise;
        // Held to the end of SetUp, so it is released before the test sends its first request.
        std::unique_lock lock(ent.mu);
        EnterprisePurchaseInvoice bill;
        bill.id = 1;
        bill.supplierName = kHostile[0];
        bill.invoiceNumber = kHostile[1];
        bill.supplierGSTIN = kHostile[2];
        bill.reviewStatus = kHostile[3];
        bill.taxableAmount = -500;
        ent.data.purchaseInvoices.push_back(bill);
        EnterpriseDocument doc;
        doc.id = 1;
        doc.title = kHostile[0];
        doc.documentNumber = kHostile[1];
        doc.issuingAuthority = kHostile[2];
        doc.relatedCompany = kHostile[3];
        ent.data.documents.push_back(doc);
        ASSERT_TRUE(ent.saveLocked());
    }

    TestServer server;
    std::string token;
};

// Fetches all the exports first and converts them in a single soffice run, then checks the
// workbooks one by one.
TEST_F(SpreadsheetExports, HostileNamesOpenAsTextAndAmountsAsNumbers) {
    struct Case {
        const char* file;
        const char* path;
        bool amount;  // whether the export carries the -500 amount
        bool zeros;   // whether it carries the code "0045"
    } cases[] = {
        {"audit-bank", "/api/audit/export/bank", true, false},
        {"audit-tds", "/api/audit/export/tds", true, false},
        {"vault", "/api/vault/export", true, false},
        {"enterprise-purchases", "/api/enterprise/export/purchases", true, false},
        {"enterprise-documents", "/api/enterprise/export/documents", false, false},
        {"parties", "/api/export/parties", false, true},
        {"dispatches", "/api/export/dispatches", true, true},
    };
    TempDir dir;
    std::string files;
    for (const auto& c : cases) {
        testing::Reply r = server.get(c.path, token);
        ASSERT_EQ(r.status, 200) << c.path << ": " << r.body;
        const std::string csv = dir.path() + "/" + c.file + ".csv";
        testing::writeFile(csv, r.body);
        files += " '" + csv + "'";
    }
    // A profile of its own, so that runs side by side do not share one;
    // the filter options evaluate formulas, as Calc does when a user opens
    // the file.
    const std::string command = "soffice --headless -env:UserInstallation=file://" + dir.path() +
                                "/profile --infilter=CSV:44,34,76,1,,0,false,true,false,false,false,-1,true "
                                "--convert-to xlsx --outdir '" +
                                dir.path() + "/out'" + files + " >'" + dir.path() + "/soffice.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (const auto& c : cases) {
        const std::string xlsx = dir.path() + "/out/" + c.file + ".xlsx";
        // The exit status covers the run as a whole, so each workbook is looked for on its own.
        ASSERT_TRUE(fs::exists(xlsx)) << xlsx;
        const std::vector<Cell> cells = firstSheetCells(xlsx);
        ASSERT_FALSE(cells.empty()) << c.file;
        // Checks the formula element, not the value: +1+1 taken as a formula would show a
        // harmless-looking 2.
        for (const Cell& cell : cells) EXPECT_FALSE(cell.formula) << c.file << ": a formula cell " << cell.text;
        for (const std::string& hostile : kHostile) {
            // The apostrophe the export puts in front stays part of the cell's text, so +1+1 is
            // expected as '+1+1. The exact match also shows that the quotes and commas inside the
            // HYPERLINK name came through the CSV whole.
            const bool asText = std::ranges::any_of(
                cells, [&](const Cell& cell) { return cell.type == "s" && cell.text == "'" + hostile; });
            EXPECT_TRUE(asText) << c.file << ": " << hostile;
        }
        // Compared both ways: an export listed without the amount must not hold a numeric -500
        // either.
        const bool amount = std::ranges::any_of(
            cells, [](const Cell& cell) { return cell.type != "s" && !cell.formula && cell.text == "-500"; });
        EXPECT_EQ(amount, c.amount) << c.file << ": -500 as a number";
        if (c.zeros) {
            const bool kept = std::ranges::any_of(
                cells, [](const Cell& cell) { return cell.type == "s" && cell.text == "'" + kZeros; });
            EXPECT_TRUE(kept) << c.file << ": " << kZeros << " as text";
        }
        // Runs for every export, with or without the code, so no seeded record may put a genuine
        // 45 into one of them.
        EXPECT_FALSE(std::ranges::any_of(cells, [](const Cell& cell) { return cell.type != "s" && cell.text == "45"; }))
            << c.file << ": " << kZeros << " read as the number 45";
    }
}

}  // namespace
}  // namespace qmk
