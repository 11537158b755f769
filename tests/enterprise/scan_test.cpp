// Scan to PDF: the page fitting, the PDF's layout checked byte by byte and
// by qpdf, pdfinfo and pdfimages, every kind of image a scanner hands over,
// and the scan route against a stand-in scanimage on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "enterprise/scan.h"
#include "tests/enterprise/enterprise_api.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::EnterpriseAPI;
using testing::enterpriseFixture;
using testing::readFile;
using testing::Reply;
using testing::TempDir;

// What a command printed on standard output, and whether it ended with 0.
struct Command {
    std::string out;
    bool ok;
};
// Both output streams land in `out`, which is why a failed expectation can print it as the reason.
// The redirection closes the command string, so in a chain joined by && only the last command's
// error output is caught.
Command run(const std::string& command) {
    Command r{"", false};
    // The tools themselves, whatever a test put on PATH.
    std::FILE* p = ::popen(("PATH=/usr/bin:/bin; " + command + " 2>&1").c_str(), "r");
    // When no shell could be started the caller sees ok as false with an empty `out`.
    if (!p) return r;
    char buf[4096];
    // Reading runs to the end of the output before pclose, so a command with much to print is not
    // left blocked on a full pipe.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    // pclose gives the wait status, so a non-zero exit, death by a signal and a failed wait all
    // count as not ok.
    r.ok = ::pclose(p) == 0;
    return r;
}

// The first nine columns of pdfimages -list's first image: page, number,
// type, width, height, colour, components, bits and encoding.
std::string imageRow(const std::string& listing) {
    std::istringstream lines(listing);
    std::string line;
    // The count is tested before getline runs. With the two conditions swapped, a third line would
    // be read and lost, and that line is the first image's row.
    for (int skip = 0; skip < 2 && std::getline(lines, line);) ++skip;  // the heading and its rule
    // A listing that holds no image gives an empty string, which matches no expected row.
    if (!std::getline(lines, line)) return "";
    std::istringstream words(line);
    std::string word, out;
    for (int i = 0; i < 9 && words >> word; ++i) out += (i ? " " : "") + word;
    return out;
}

// The smaller of 595/w and 842/h scales both sides, and the space left over is halved to centre
// the image. For 1240x1754 the width decides: 595/1240 gives a height of 841.64, and (842 -
// 841.64) / 2 = 0.18 is the lower margin. Small images are enlarged the same way, as 100x100
// shows.
TEST(ScanPDF, FitsEveryImageOnA4) {
    struct Case {
        int w, h;
        const char* content;
    } cases[] = {
        {1240, 1754, "q 595.00 0 0 841.64 0.00 0.18 cm /Im0 Do Q"},
        {2000, 1000, "q 595.00 0 0 297.50 0.00 272.25 cm /Im0 Do Q"},
        {500, 1000, "q 421.00 0 0 842.00 87.00 0.00 cm /Im0 Do Q"},
        {100, 100, "q 595.00 0 0 595.00 0.00 123.50 cm /Im0 Do Q"},
        {595, 842, "q 595.00 0 0 842.00 0.00 0.00 cm /Im0 Do Q"},
        {1, 10000, "q 0.08 0 0 842.00 297.46 0.00 cm /Im0 Do Q"},
    };
    for (const auto& c : cases) EXPECT_EQ(placementContent(fitOnA4(c.w, c.h)), c.content) << c.w << "x" << c.h;
}

TEST(ScanPDF, LayoutIsExactAndReadable) {
    TempDir dir;
    const std::string out = dir.path() + "/two.pdf";
    ASSERT_TRUE(createImagePDF({enterpriseFixture("scan-rgb.png"), enterpriseFixture("scan-page.png")}, out));
    const std::string pdf = readFile(out);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the file type bits. What remains says that only the owner may read or write
    // the scan.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    // Objects 1 and 2 are the catalog and the page tree. Each image then takes three in a row:
    // page, image, content. Two images therefore use 3 to 8, with pages at 3 and 6.
    EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Count 2 /Kids [3 0 R 6 0 R] >>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << "
                       "/Im0 7 0 R >> >> /Contents 8 0 R >>\nendobj\n"),
              std::string::npos);
    // The search stops at /Length because the number after it is the size of the encoded JPEG,
    // which depends on the encoder.
    EXPECT_NE(pdf.find("<< /Type /XObject /Subtype /Image /Width 48 /Height 32 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode /Length "),
              std::string::npos);
    // The first image is 48x32, so the width decides: 32 * 595 / 48 = 396.67 high, with (842 -
    // 396.67) / 2 = 222.67 below it.
    const std::string content = "q 595.00 0 0 396.67 0.00 222.67 cm /Im0 Do Q";
    EXPECT_NE(pdf.find("5 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                       "\nendstream\nendobj\n"),
              std::string::npos);
    // Size is 9 because the table counts entry 0 besides the eight objects. The file ends right
    // after %%EOF, with no newline.
    EXPECT_TRUE(pdf.ends_with("trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n" +
                              std::to_string(pdf.rfind("xref\n0 9\n")) + "\n%%EOF"));

    // Every entry of the table points at its object's first line.
    const std::size_t xref = pdf.rfind("xref\n0 9\n");
    ASSERT_NE(xref, std::string::npos);
    // The heading "xref\n0 9\n" is nine bytes long, so this is where entry 0 starts. Each entry is
    // exactly 20 bytes, its space and newline included, which lets the loop step by 20.
    std::size_t at = xref + 9;
    EXPECT_EQ(pdf.substr(at, 20), "0000000000 65535 f \n");
    for (int n = 1; n <= 8; ++n) {
        at += 20;
        const std::string entry = pdf.substr(at, 20);
        ASSERT_TRUE(entry.ends_with(" 00000 n \n")) << entry;
        const std::size_t offset = std::stoul(entry.substr(0, 10));
        // " 0 obj\n" is seven bytes, added to the digits of the object number. An offset wrong by
        // a single byte fails here.
        EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 7), std::to_string(n) + " 0 obj\n") << n;
    }

    Command check = run("qpdf --check '" + out + "'");
    EXPECT_TRUE(check.ok) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
    Command info = run("pdfinfo '" + out + "'");
    // pdfinfo pads its columns, so the spaces are collapsed first. The blank after the 2 keeps a
    // count such as 20 from matching.
    EXPECT_NE(collapseSpace(info.out).find("Pages: 2 "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.out;
    EXPECT_NE(collapseSpace(info.out).find("PDF version: 1.4"), std::string::npos) << info.out;
}

// Grey, palette, 16-bit, transparent and CMYK images all end up as the
// three-component JPEG that /DeviceRGB promises.
TEST(ScanPDF, EveryImageBecomesRGB) {
    TempDir dir;
    const char* images[] = {"scan-rgb.png",     "scan-grey.png", "scan-palette.png", "scan-rgba.png",
                            "scan-grey16.png",  "scan-rgb.jpg",  "scan-grey.jpg",    "scan-cmyk.jpg"};
    for (const char* name : images) {
        // The image's own extension stays in the name, so scan-rgb.png and scan-rgb.jpg get
        // separate PDFs.
        const std::string out = dir.path() + "/" + name + ".pdf";
        auto made = createImagePDF({enterpriseFixture(name)}, out);
        ASSERT_TRUE(made) << name << ": " << made.error().message;
        Command list = run("pdfimages -list '" + out + "'");
        ASSERT_TRUE(list.ok) << name << ": " << list.out;
        // Read in order: page 1, image 0, 48x32 pixels, rgb with 3 components of 8 bits, stored as
        // JPEG.
        EXPECT_EQ(imageRow(list.out), "1 0 image 48 32 rgb 3 8 jpeg") << name << ":\n" << list.out;
        EXPECT_TRUE(run("qpdf --check '" + out + "'").ok) << name;
        // The image inside is a real three-component JPEG.
        Command extracted = run("cd '" + dir.path() + "' && pdfimages -j '" + out + "' img && identify-im6.q16 -format "
                            "'%[colorspace] %[channels]' img-000.jpg");
        EXPECT_NE(extracted.out.find("srgb"), std::string::npos) << name << ": " << extracted.out;
    }
}

TEST(ScanPDF, HalfTransparentPartsLieOnWhite) {
    TempDir dir;
    const std::string out = dir.path() + "/a.pdf";
    ASSERT_TRUE(createImagePDF({enterpriseFixture("scan-rgba.png")}, out));
    // In the 48 pixel wide image, x = 40 lies in the right half and x = 4 in the left. Both
    // colours are printed together, so the checks below search the text for them.
    Command pixels = run("cd '" + dir.path() + "' && pdfimages -j a.pdf img && convert-im6.q16 img-000.jpg "
                     "-format '%[pixel:p{40,16}] %[pixel:p{4,16}]' info:");
    // The right half is transparent (white), the left half blue at one half
    // over white.
    ASSERT_TRUE(pixels.ok) << pixels.out;
    EXPECT_NE(pixels.out.find("srgb(255,255,255)"), std::string::npos) << pixels.out;
    EXPECT_EQ(pixels.out.find("srgb(0,0,0)"), std::string::npos) << pixels.out;
}

// CMYK inks come out as the colours they print: the gradient runs from
// green at the top to yellow at the bottom.
TEST(ScanPDF, CMYKKeepsItsColours) {
    TempDir dir;
    ASSERT_TRUE(createImagePDF({enterpriseFixture("scan-cmyk.jpg")}, dir.path() + "/c.pdf"));
    // The fx expression prints 1 only when all four comparisons hold. Channels run from 0 to 1,
    // and the loose limits leave room for JPEG loss. Row 30 is near the bottom of the 32 rows.
    Command pixels = run("cd '" + dir.path() + "' && pdfimages -j c.pdf img && convert-im6.q16 img-000.jpg -format "
                         "'%[fx:p{1,1}.g>0.4 && p{1,1}.r<0.1 && p{1,30}.r>0.9 && p{1,30}.b<0.1]' info:");
    EXPECT_EQ(pixels.out, "1") << pixels.out;
}

TEST(ScanPDF, RefusalsLeaveNoFile) {
    TempDir dir;
    const std::string out = dir.path() + "/x.pdf";
    // The name says JPEG but the bytes do not, so the refusal expected below must come from the
    // content.
    testing::writeFile(dir.path() + "/not-an-image.jpg", "GIF89a....");
    // Sixty bytes keep the PNG signature and the header chunk, 33 bytes together. The file is
    // still recognised as PNG, and the error comes from decoding it.
    testing::writeFile(dir.path() + "/cut.png", readFile(enterpriseFixture("scan-rgb.png")).substr(0, 60));
    struct Case {
        std::vector<std::string> images;
        const char* message;
    } cases[] = {
        {{}, "no images"},
        {{dir.path() + "/missing.jpg"}, "open "},
        {{dir.path() + "/not-an-image.jpg"}, "image: unknown format"},
        {{dir.path() + "/cut.png"}, "png: "},
        {{enterpriseFixture("scan-rgb.png"), dir.path() + "/not-an-image.jpg"}, "image: unknown format"},
    };
    for (const auto& c : cases) {
        auto made = createImagePDF(c.images, out);
        ASSERT_FALSE(made);
        // Only the start is compared, since the rest can carry a path or a library's own wording.
        EXPECT_TRUE(made.error().message.starts_with(c.message)) << made.error().message;
        // The last case matters most here: its first image is good, yet the bad second one must
        // not leave a one-page PDF behind.
        EXPECT_FALSE(fs::exists(out));
    }
}

// Replacement goes by character, not by byte: the two-byte é becomes a single underscore. Dots are
// replaced too, so "..\x:y" turns into three underscores, x, underscore, y. The string with a NUL
// needs its explicit length, or it would end after the a.
TEST(ScanPDF, KindKeepsOnlySafeCharacters) {
    struct Case {
        std::string kind, want;
    } cases[] = {
        {"", "document"},           {"document", "document"}, {"a/b", "a_b"},         {"..\\x:y", "___x_y"},
        {std::string("a\0b", 3), "a_b"}, {"new\nline", "new_line"}, {"Lé-1_z", "L_-1_z"}, {"a b", "a_b"},
    };
    for (const auto& c : cases) EXPECT_EQ(scanKind(c.kind), c.want) << c.kind;
}

// The scan route with a stand-in scanimage that writes a fixture image.
class ScanRoute : public EnterpriseAPI {
protected:
    // The scanner hands over `image`, or fails with `script` when given.
    void scanner(const std::string& image, const std::string& script = "") {
        // The default script also checks the call: with other arguments, or in another order, it
        // exits with an error and copies nothing. The path sits in single quotes, so it must not
        // contain one.
        tools.tool("scanimage", script.empty() ? "[ \"$1\" = --format=jpeg ] && [ \"$2\" = --output-file ] && "
                                                 "/bin/cp '" + image + "' \"$3\"\n"
                                               : script);
    }
    // The token lookup uses at, so a misspelt role throws instead of sending an empty token.
    Reply scan(const std::string& query, const std::string& role = "Super Admin") {
        return server->post("/api/enterprise/scan" + query, "", tokens.at(role));
    }
    std::vector<std::string> sessionFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(server->dataDir() + "/scanner_sessions"))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified, so sorting is what makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    testing::StandInTools tools;
};

TEST_F(ScanRoute, ScansOnePageIntoAPDF) {
    // Taken before the request so that the store can be compared byte for byte afterwards.
    const std::string before = storeBytes();
    scanner(enterpriseFixture("scan-grey.png"));
    Reply r = scan("?kind=a/b", "HR");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["message"],
              "One page scanned. Use the upload form to attach it, or scan additional pages from the scanner "
              "workflow.");
    const std::string name = r.json()["fileName"];
    EXPECT_TRUE(name.starts_with("scan_a_b_")) << name;
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    EXPECT_EQ(r.json()["scanPath"], server->dataDir() + "/scanner_sessions/" + name);
    const std::string stem = name.substr(0, name.size() - 4);
    // The scanned image stays beside its PDF under the same stem. This check has to precede the
    // second scan below, which adds files of its own.
    EXPECT_EQ(sessionFiles(), (std::vector<std::string>{stem + ".jpg", stem + ".pdf"}));
    EXPECT_TRUE(run("qpdf --check '" + r.json()["scanPath"].get<std::string>() + "'").ok);
    // No record and no audit event.
    EXPECT_EQ(storeBytes(), before);

    Reply plain = scan("");
    ASSERT_EQ(plain.status, 200) << plain.body;
    EXPECT_TRUE(plain.json()["fileName"].get<std::string>().starts_with("scan_document_"));
}

TEST_F(ScanRoute, FailuresSayWhy) {
    EXPECT_EQ(server->get("/api/enterprise/scan", tokens["Admin"]).status, 405);
    // No scanimage has been set up yet, so a 403 here instead of the missing-program error shows
    // that the role is checked first.
    Reply denied = scan("", "Management");
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(error(denied), "Your role does not allow this action");

    // This must run before the first call to scanner(), which puts a scanimage in place.
    Reply missing = scan("");
    EXPECT_EQ(missing.status, 400);
    // The user reads what is missing and what to install; the log keeps the detail.
    EXPECT_EQ(error(missing),
              "No scanner program is installed. Install SANE (the sane-utils package) and connect the scanner, or "
              "upload a scanned file instead.");

    scanner("", "echo 'scanimage: no SANE devices found' >&2; exit 1\n");
    Reply none = scan("");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(error(none),
              "No scanner was found. Connect the scanner, switch it on and try again, or upload a scanned file instead. "
              "The scanner said: scanimage: no SANE devices found");

    // The image stays when its PDF cannot be made.
    const std::string notImage = tools.folder() + "/page.txt";
    testing::writeFile(notImage, "not an image");
    // The copy succeeds, so the scan itself counts as done and the failure comes from making the
    // PDF. That is why the status is 500 and not 400.
    scanner(notImage);
    Reply bad = scan("?kind=letter");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(error(bad), "Scan captured but PDF creation failed: image: unknown format");
    auto files = sessionFiles();
    // One file in total means that the earlier failed scans left nothing behind and that no
    // partial PDF lies beside the image.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].starts_with("scan_letter_") && files[0].ends_with(".jpg")) << files[0];
}

}  // namespace
}  // namespace qmk
