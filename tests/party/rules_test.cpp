// The party rules on their own: comparison keys, the bank-change test, the
// verification reset, the start-up correction, the verdict comparison, the
// printed date and the bounded file store.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>

#include "party/handlers.h"
#include "party/party.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Each row carries its own function pointer, so one loop runs both normalisers. The digit key
// drops everything but ASCII 0-9: "A/C 0012", a no-break space and "34" give "001234", leading
// zeros kept. The IFSC key upper-cases and removes spaces, including the two-byte no-break space,
// but leaves a tab inside.
TEST(PartyKeys, NormalisersKeepWhatComparisonsNeed) {
    struct Case {
        std::string (*fn)(std::string_view);
        // The input for the second row is written as two adjacent literals because a hex escape
        // takes every hex digit after it; joined, the "34" would become part of the escape.
        const char* in;
        const char* out;
    } cases[] = {
        {normalizePartyDigits, "12-34 56", "123456"},
        {normalizePartyDigits, "A/C 0012\xC2\xA0" "34", "001234"},
        {normalizePartyDigits, "\xE0\xA5\xA7\xE0\xA5\xA8", ""},  // Devanagari digits are not 0-9
        {normalizePartyIFSC, "  sbin 0001 234\xC2\xA0", "SBIN0001234"},
        {normalizePartyIFSC, "sbin\t01", "SBIN\t01"},  // only spaces go from inside
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

// A party whose bank fields are already in plain form, so a test can change one field and put the
// outcome down to that change. Verification, status, snapshot and manual fields keep whatever a
// new Party starts with.
Party bankParty() {
    Party p;
    p.name = "Ganga Traders";
    p.accountHolderName = "Ganga Traders";
    p.accountNumber = "123456789012";
    p.ifsc = "SBIN0001234";
    p.bankName = "State Bank of India";
    p.branchName = "Danapur";
    p.mobile = "9876543210";
    return p;
}

// Holder, bank and branch names compare as a person reads them, in any script.
TEST(PartyKeys, NamesMatchAcrossScriptsAsAPersonReadsThem) {
    // The match column serves two checks: equal keys must mean no bank change, and different keys
    // must mean a change.
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"State Bank of India.", " STATE BANK OF INDIA ", true},
        {"Ram & Co.", "RAM CO", true},
        {"Ram कुमार", "Ram शर्मा", false},  // the Latin letters alone agree
        {"Ram कुमार", "Ram  कुमार.", true},
        {"राम कुमार", "राम  कुमार", true},   // double space
        {"राम कुमार", "राम कुमार।", true},   // trailing full stop (danda)
        {"राम कुमार", "राम कुमार.", true},
        {"राम कुमार", "राम कमार", false},    // a vowel sign counts
        {"राम कुमार", "रामकुमार", true},
        {"Ｒａｍ", "ram", true},              // full-width letters
        {"Café", "Cafe\u0301", true},        // precomposed and combining accent
        {"Café", "Cafe", false},
        {"ΣΟΦΙΑ", "σοφια", true},
        {"शाखा ४", "शाखा 4", false},          // a digit keeps its script
        {"..", "", true},
    };
    for (const auto& c : cases) {
        // Keys are compared with each other and not with a literal, so their inner form may change
        // as long as equality holds. The ".." row shows that a name of punctuation alone has the
        // same key as an empty one.
        EXPECT_EQ(partyNameKey(c.a) == partyNameKey(c.b), c.match) << c.a << " / " << c.b;
        // Both parties start identical and differ only in the holder name, so the result of
        // partyBankChanged can come from no other field.
        Party stored = bankParty(), next = bankParty();
        stored.accountHolderName = c.a;
        next.accountHolderName = c.b;
        EXPECT_EQ(partyBankChanged(stored, next), !c.match) << c.a << " / " << c.b;
    }
}

TEST(PartyKeys, BankChangeLooksAtTheSixComparedFieldsOnly) {
    struct Case {
        const char* what;
        // A plain function pointer, which a lambda converts to only when it captures nothing; a
        // row must therefore hold all its values itself.
        void (*change)(Party&);
        bool changed;
    } cases[] = {
        {"holder case and punctuation", [](Party& p) { p.accountHolderName = "GANGA TRADERS."; }, false},
        {"account separators", [](Party& p) { p.accountNumber = "1234 5678-9012"; }, false},
        {"IFSC spacing and case", [](Party& p) { p.ifsc = " sbin 0001234"; }, false},
        {"bank punctuation", [](Party& p) { p.bankName = "STATE BANK OF INDIA."; }, false},
        {"mobile separators", [](Party& p) { p.mobile = "98765-43210"; }, false},
        {"fields never compared",
         [](Party& p) {
             // Six fields change at once and the result must still be false. The party's own name
             // is among them: only the account holder name counts as bank data.
             p.alternateMobile = "1";
             p.location = "x";
             p.upiId = "y";
             p.pan = "z";
             p.gstin = "w";
             p.name = "Other name";
         },
         false},
        {"holder", [](Party& p) { p.accountHolderName = "Yamuna Traders"; }, true},
        {"account", [](Party& p) { p.accountNumber = "123456789013"; }, true},
        {"IFSC", [](Party& p) { p.ifsc = "SBIN0001235"; }, true},
        {"bank", [](Party& p) { p.bankName = "Punjab National Bank"; }, true},
        {"branch", [](Party& p) { p.branchName = "Khagaul"; }, true},
        {"mobile", [](Party& p) { p.mobile = "9876543211"; }, true},
        {"holder in Devanagari", [](Party& p) { p.accountHolderName = "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE"; }, true},
    };
    // Kept const and copied for each row, so one row's change can't leak into the next.
    const Party stored = bankParty();
    for (const auto& c : cases) {
        Party next = stored;
        c.change(next);
        EXPECT_EQ(partyBankChanged(stored, next), c.changed) << c.what;
    }
    // Two holders that only another script tells apart.
    Party a = stored, b = stored;
    // A key built from Latin letters alone would be empty for both holders and report them as
    // equal. The check of a party against itself then shows that a non-Latin name isn't simply
    // treated as always changed.
    a.accountHolderName = "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE";              // राम
    b.accountHolderName = "\xE0\xA4\xB6\xE0\xA5\x8D\xE0\xA4\xAF\xE0\xA4\xBE\xE0\xA4\xAE";  // श्याम
    EXPECT_TRUE(partyBankChanged(a, b));
    EXPECT_FALSE(partyBankChanged(a, a));
}

// Starts from a party that is fully cleared for payment, with untidy working data and leftovers of
// an earlier verification, so each assertion sees a value that the reset had to change or
// deliberately keep.
TEST(PartyReset, SnapshotsTheWorkingDataAndBlocksPayment) {
    Party p = bankParty();
    // The snapshot is cleaned by kind of field: text is trimmed, account and mobile are reduced to
    // digits, and the IFSC is upper-cased without spaces. So "98765-43210" is stored as
    // "9876543210".
    p.accountHolderName = "  Ganga Traders ";
    p.accountNumber = "1234 5678 9012";
    p.ifsc = " sbin 0001234";
    p.mobile = "98765-43210";
    p.location = " Patna ";
    // Values re-entered for an earlier check must be gone after the reset, or they would count as
    // the manual entry for the new snapshot.
    p.manualAccountNumber = "1";
    p.manualLocation = "x";
    p.verificationNotes = "called";
    p.verifiedBy = "Asha";
    p.verifiedAt = "2025-01-01T00:00:00Z";
    // Both flags are raised first; otherwise the two EXPECT_FALSE checks below could pass without
    // the reset doing anything.
    p.finalSubmitted = p.paymentAllowed = true;
    p.status = "Active";
    resetPartyVerification(p, "CSV Import");
    EXPECT_EQ(p.importedAccountHolderName, "Ganga Traders");
    EXPECT_EQ(p.importedAccountNumber, "123456789012");
    EXPECT_EQ(p.importedIfsc, "SBIN0001234");
    EXPECT_EQ(p.importedBankName, "State Bank of India");
    EXPECT_EQ(p.importedMobile, "9876543210");
    EXPECT_EQ(p.importedLocation, "Patna");
    EXPECT_EQ(p.importSource, "CSV Import");
    EXPECT_EQ(p.manualAccountNumber, "");
    EXPECT_EQ(p.manualLocation, "");
    EXPECT_EQ(p.verification, "Manual Check Pending");
    EXPECT_EQ(p.verificationResult, "Manual bank verification is required before payment.");
    // The joined string is empty only when all three parts are, so one check covers notes,
    // verifier and time.
    EXPECT_EQ(p.verificationNotes + p.verifiedBy + p.verifiedAt, "");
    EXPECT_FALSE(p.finalSubmitted);
    EXPECT_FALSE(p.paymentAllowed);
    EXPECT_EQ(p.status, "On Hold");
    // The working data themselves stay as they were.
    EXPECT_EQ(p.accountNumber, "1234 5678 9012");

    // Blacklisted is recognised in any letter case and survives the reset with its spelling
    // untouched, where other statuses here become "On Hold".
    for (const char* blacklisted : {"Blacklisted", "blacklisted", "BLACKLISTED"}) {
        Party q = bankParty();
        q.status = blacklisted;
        resetPartyVerification(q, "x");
        EXPECT_EQ(q.status, blacklisted);
    }
    Party padded = bankParty();
    padded.status = " Blacklisted";  // compared as stored
    resetPartyVerification(padded, "x");
    EXPECT_EQ(padded.status, "On Hold");
}

// Three rules meet here. A missing account snapshot is filled from the working data, for final
// parties too. A party without either final flag is put on hold unless blacklisted. A blacklisted
// party is blocked even when both flags are set.
TEST(PartyLoadCorrection, BackFillsSnapshotsAndBlocksWhatNoFinalSubmitCleared) {
    struct Case {
        const char* what;
        void (*set)(Party&);
        const char* verification;
        const char* result;
        const char* status;
        const char* importedAccount;
        const char* importSource;
    } cases[] = {
        {"final party: only the missing snapshot is filled",
         [](Party& p) {
             p.paymentAllowed = p.finalSubmitted = true;
             p.verification = "Verified - Final Submitted";
             p.verificationResult = "ok";
             p.status = "Active";
         },
         "Verified - Final Submitted", "ok", "Active", "123456789012", "Existing record before v3.3.5.2"},
        {"one flag alone counts as final",
         [](Party& p) {
             // Only finalSubmitted is set, yet verification and status stay as they are. The empty
             // result is expected as well: the default text is not filled in for a final party.
             p.finalSubmitted = true;
             p.verification = "Verified";
             p.status = "Inactive";
         },
         "Verified", "", "Inactive", "123456789012", "Existing record before v3.3.5.2"},
        {"an old Verified without payment is re-verified",
         [](Party& p) {
             // The padding is ignored when the word is recognised, so " Verified " without a final
             // flag is replaced by the re-verification text.
             p.verification = " Verified ";
             p.status = "Active";
         },
         "Re-verification Required - Payment Blocked",
         "Complete independent manual bank match and Final Submit before payment.", "On Hold", "123456789012",
         "Existing record before v3.3.5.2"},
        {"pending verification in any case",
         [](Party& p) { p.verification = "pending VERIFICATION"; },
         "Re-verification Required - Payment Blocked",
         "Complete independent manual bank match and Final Submit before payment.", "On Hold", "123456789012",
         "Existing record before v3.3.5.2"},
        {"another word stays, the status does not",
         [](Party& p) {
             p.verification = "Mismatch - Payment Blocked";
             p.verificationResult = "Mismatch in: IFSC code";
             p.status = "Inactive";
             // With an account snapshot already present, no back-fill takes place, and the empty
             // import source stays empty. The existing result text is kept too, since only an
             // empty one receives the default.
             p.importedAccountNumber = "999";
             p.importSource = "";
         },
         "Mismatch - Payment Blocked", "Mismatch in: IFSC code", "On Hold", "999", ""},
        {"blacklisted stays blacklisted",
         [](Party& p) {
             p.status = "blackListed";
             // The back-fill names a source only where none is stored: the account snapshot is
             // filled here, but "CSV Import" remains.
             p.importSource = "CSV Import";
         },
         "Re-verification Required - Payment Blocked",
         "Complete independent manual bank match and Final Submit before payment.", "blackListed",
         "123456789012", "CSV Import"},
        {"a blacklisted party loses a Final Submit",
         [](Party& p) {
             // Blacklisting outranks the final flags, which in the first row were enough to leave
             // the party alone.
             p.status = "Blacklisted";
             p.verification = "Verified - Final Submitted";
             p.paymentAllowed = p.finalSubmitted = true;
             p.importedAccountNumber = "999";
             p.importSource = "";
         },
         "Blacklisted - Payment Blocked", "The party is blacklisted: no payment is allowed.", "Blacklisted", "999",
         ""},
        {"no account: nothing to snapshot",
         [](Party& p) {
             // An account of spaces counts as none, so neither snapshot nor import source is
             // written. The verification word stays, while the empty result gets the default text.
             p.accountNumber = "   ";
             p.verification = "Manual Check Pending";
         },
         "Manual Check Pending", "Complete independent manual bank match and Final Submit before payment.", "On Hold",
         "", ""},
    };
    for (const auto& c : cases) {
        Party p = bankParty();
        // Grouped digits make the normalising visible: the expected snapshot is "123456789012". It
        // is set before the row's own change, so a row can still replace it.
        p.accountNumber = "1234 5678 9012";
        c.set(p);
        correctPartyOnLoad(p);
        EXPECT_EQ(p.verification, c.verification) << c.what;
        EXPECT_EQ(p.verificationResult, c.result) << c.what;
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_EQ(p.importedAccountNumber, c.importedAccount) << c.what;
        EXPECT_EQ(p.importSource, c.importSource) << c.what;
    }
    // The back-fill copies the other fields as stored, untrimmed.
    Party p = bankParty();
    // Unlike the reset, the back-fill keeps the spaces around the holder name. IFSC and mobile are
    // the exceptions to copying as stored: both go through their normalisers.
    p.accountHolderName = " Ganga ";
    p.ifsc = "sbin 0001234";
    p.mobile = "98765 43210";
    correctPartyOnLoad(p);
    EXPECT_EQ(p.importedAccountHolderName, " Ganga ");
    EXPECT_EQ(p.importedIfsc, "SBIN0001234");
    EXPECT_EQ(p.importedMobile, "9876543210");
    EXPECT_EQ(p.importedBankName, "State Bank of India");
}

// The result is two lists of field labels that did not match, mandatory and optional. Two empty
// lists mean full agreement.
TEST(PartyVerdict, ComparisonFollowsTheFieldTable) {
    struct Case {
        const char* what;
        void (*set)(Party&);
        std::vector<std::string> mandatory, optional;
    } cases[] = {
        {"everything re-entered alike", [](Party&) {}, {}, {}},
        {"bank in small letters against capitals with a full stop",
         [](Party& p) {
             // Snapshot and re-entry differ in case and full stop only; bank names are compared by
             // name key, so they agree.
             p.importedBankName = "STATE BANK OF INDIA.";
             p.manualBankName = "state bank of india";
         },
         {}, {}},
        {"no IFSC anywhere fails whatever is entered",
         [](Party& p) {
             // Both the snapshot and its fallback are emptied, so there is no reference. A
             // mandatory field then fails, even though the manual IFSC is well formed.
             p.importedIfsc = "";
             p.ifsc = "";
         },
         {"IFSC code"}, {}},
        {"no mobile anywhere always matches",
         [](Party& p) {
             // The opposite of the IFSC row: an optional field without a reference matches, even
             // against an entered "123".
             p.importedMobile = p.mobile = "";
             p.manualMobile = "123";
         },
         {}, {}},
        {"a blank snapshot falls back to the working data",
         [](Party& p) {
             // A snapshot of spaces counts as blank, so the reference becomes "5555", which
             // differs from the re-entered 123456789012.
             p.importedAccountNumber = "  ";
             p.accountNumber = "5555";
         },
         {"Account number"}, {}},
        {"empty re-entry of an optional field with a reference",
         [](Party& p) { p.manualBranchName = ""; },
         {}, {"Branch name"}},
        {"names in table order",
         [](Party& p) {
             // The fields are set in a different order from the expected labels, and vector
             // equality checks order, so the labels must come out in a fixed sequence.
             p.manualAccountNumber = "1";
             p.manualIfsc = "X";
             p.manualAccountHolderName = "Someone";
             p.manualBranchName = "Elsewhere";
             p.manualMobile = "1";
             p.manualBankName = "Other";
         },
         {"Account holder name", "Account number", "IFSC code"}, {"Mobile number", "Bank name", "Branch name"}},
        {"a Devanagari holder matches itself",
         [](Party& p) { p.importedAccountHolderName = p.manualAccountHolderName = "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE"; },
         {}, {}},
        {"and not another Devanagari name",
         [](Party& p) {
             p.importedAccountHolderName = "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE";
             p.manualAccountHolderName = "\xE0\xA4\xB6\xE0\xA5\x8D\xE0\xA4\xAF\xE0\xA4\xBE\xE0\xA4\xAE";
         },
         {"Account holder name"}, {}},
    };
    for (const auto& c : cases) {
        Party p = bankParty();
        // The order matters: the reset takes the snapshot and clears the manual fields, so the
        // matching re-entry must follow it, and the row's change comes last to disturb either
        // side.
        resetPartyVerification(p, "Manual entry");
        p.manualAccountHolderName = "GANGA TRADERS";
        p.manualAccountNumber = "123456789012";
        p.manualIfsc = "SBIN0001234";
        p.manualBankName = "State Bank of India";
        p.manualBranchName = "Danapur";
        p.manualMobile = "9876543210";
        c.set(p);
        PartyComparison r = comparePartyBankData(p);
        EXPECT_EQ(r.mandatory, c.mandatory) << c.what;
        EXPECT_EQ(r.optional, c.optional) << c.what;
    }
}

TEST(PartyPrint, PrintedOnIsEnglishOnTheTwelveHourClock) {
    // The expected texts are in UTC, so TZ is set first and tzset makes the C library read it
    // again; otherwise the machine's own zone could shift the hours.
    testing::ScopedEnv tz(std::map<std::string, std::string>{{"TZ", "UTC"}});
    ::tzset();
    // The rows sit on the edges of the twelve-hour clock. From midnight at 1735689600, printed as
    // 12:00 AM, 43140 seconds lead to 11:59 AM and 43200 to 12:00 PM.
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {1741183620, "05 Mar 2025 02:07 PM"},
        {1735689600, "01 Jan 2025 12:00 AM"},
        {1735732740, "01 Jan 2025 11:59 AM"},
        {1735732800, "01 Jan 2025 12:00 PM"},
        {1767225540, "31 Dec 2025 11:59 PM"},
    };
    for (const auto& c : cases) EXPECT_EQ(partyPrintedOn(Clock::from_time_t(c.seconds)), c.text) << c.seconds;
}

// ---- the bounded file store

PieceReader piecesOf(std::vector<std::string> pieces, bool failAtEnd = false) {
    // The position lives behind a shared pointer, so copies of the reader continue from the same
    // place and the non-mutable lambda can still advance it.
    auto next = std::make_shared<std::size_t>(0);
    return [pieces = std::move(pieces), next, failAtEnd](std::string& piece) -> Result<void> {
        // Clearing first makes success with an empty piece the sign of the end, so the list itself
        // should hold no empty strings.
        piece.clear();
        if (*next < pieces.size()) {
            piece = pieces[(*next)++];
            return {};
        }
        // The error comes only after all pieces were handed out, which imitates a source that
        // breaks partway through a file.
        if (failAtEnd) return fail("zip: read error");
        return {};
    };
}

// Lists the names of direct entries, sorted because directory iteration has no defined order and
// the result is compared as a whole.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PartyLargeUpload, StoresUpToTheLimitAndLeavesNothingOnFailure) {
    // The stored name begins with the time in nanoseconds, so a fixed clock makes it predictable:
    // 1749988800 seconds followed by nine zeros.
    setClockForTest(Clock::from_time_t(1749988800));
    TempDir dir;
    const std::string folder = dir.path() + "/party_registers/new";  // made on the way
    const std::string ns = "1749988800000000000_";

    // 3 + 4 = 7 bytes, exactly the limit, is still accepted. The colon in the name becomes an
    // underscore.
    auto exact = saveLargeUpload(folder, "invoice:march.pdf", piecesOf({"abc", "defg"}), 7);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(*exact, ns + "invoice_march.pdf");
    EXPECT_EQ(readFile(folder + "/" + *exact), "abcdefg");

    // The clock stands still: the same name takes the next nanosecond.
    auto again = saveLargeUpload(folder, "scans\\invoice:march.pdf", piecesOf({"x"}), 7);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "1749988800000000001_invoice_march.pdf");

    // 4 + 4 = 8 bytes passes the limit of 7 only with the second piece, so the size has to be
    // counted across pieces.
    auto over = saveLargeUpload(folder, "big.pdf", piecesOf({"abcd", "efgh"}), 7);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "file is too large");

    auto broken = saveLargeUpload(folder, "broken.pdf", piecesOf({"abc"}, true), 7);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "zip: read error");
    // Neither failed save may leave a partial file, so only the two good ones remain. The extra
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{*exact, *again}));

    // A spooled upload is moved to its name; one cut at the limit is dropped.
    writeFile(folder + "/upload-1", "register");
    // The content is 8 bytes against a limit of 8, so it fits. The folders in the client's file
    // name are dropped and only "register.pdf" is used.
    UploadedFile spooled{"a/b/register.pdf", "", "", folder + "/upload-1", 8, false};
    auto moved = saveLargeUpload(folder, spooled, 8);
    ASSERT_TRUE(moved);
    // The prefix is the unraised time again: the number goes up only when the full name is taken,
    // and no register.pdf was stored before.
    EXPECT_EQ(*moved, ns + "register.pdf");
    EXPECT_EQ(readFile(folder + "/" + *moved), "register");
    writeFile(folder + "/upload-2", "12345678");
    // The size of 8 alone would fit the limit; the final true marks the upload as cut short, and
    // that is enough to refuse it.
    UploadedFile cut{"big.pdf", "", "", folder + "/upload-2", 8, true};
    auto tooLarge = saveLargeUpload(folder, cut, 8);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().message, "file is too large");
    EXPECT_FALSE(fs::exists(folder + "/upload-2"));
    // Three files are left: the two from pieces and the moved register. upload-1 is not among them
    // because it was moved, not copied.
    EXPECT_EQ(filesIn(folder).size(), 3u);
    setClockForTest(std::nullopt);
}

TEST(PartyLargeUpload, FolderFileRemovalTakesOnlyRegularFilesInside) {
    TempDir dir;
    const std::string folder = dir.path() + "/party_registers";
    fs::create_directories(folder + "/inner");
    writeFile(folder + "/inner/keep.pdf", "k");
    writeFile(dir.path() + "/outside.pdf", "o");
    writeFile(folder + "/reg.pdf", "r");
    // The link sits inside the folder but points out of it. Removal must touch neither the link
    // nor its target.
    fs::create_symlink(dir.path() + "/outside.pdf", folder + "/link.pdf");
    // None of these names may remove anything: empty and dot names, paths ending in "..", a
    // directory, a symbolic link and a file that isn't there.
    for (const char* name : {"", ".", "..", "x/..", "inner", "link.pdf", "../outside.pdf/..", "missing.pdf"})
        removeFolderFile(folder, name);
    EXPECT_TRUE(fs::exists(folder + "/inner/keep.pdf"));
    EXPECT_TRUE(fs::exists(dir.path() + "/outside.pdf"));
    EXPECT_TRUE(fs::is_symlink(folder + "/link.pdf"));
    EXPECT_TRUE(fs::exists(folder + "/reg.pdf"));
    removeFolderFile(folder, "..\\elsewhere/reg.pdf");  // only the last element counts
    EXPECT_FALSE(fs::exists(folder + "/reg.pdf"));
    removeFolderFile(folder, "../outside.pdf");  // which names the folder's own file, absent here
    EXPECT_TRUE(fs::exists(dir.path() + "/outside.pdf"));
}

}  // namespace
}  // namespace qmk
