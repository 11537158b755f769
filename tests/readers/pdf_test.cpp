#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "readers/limits.h"
#include "readers/readers.h"
#include "zip_builder.h"

namespace qmk {
namespace {

using testing::fixture;
using testing::readFile;

std::string deflate(const std::string& s, int level = Z_DEFAULT_COMPRESSION) {
    uLongf len = compressBound(s.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(s.data()), s.size(), level);
    out.resize(len);
    return out;
}

std::string stream(const std::string& dict, const std::string& data) {
    return "1 0 obj\n" + dict + "\nstream\r\n" + data + "\r\nendstream\nendobj\n";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PDFStrings, LiteralStrings) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string in;
        V want;
    } cases[] = {
        {"back to back", "[(Hello)(World)]TJ", {"Hello", "World"}},
        {"balanced inner parentheses", "(a (b) c)", {"a (b) c"}},
        {"escaped close", R"((a \) b) (next))", {"a ) b", "next"}},
        {"escapes", R"((tab\there\nnew \\ \( \101))", {"tab\there\nnew \\ ( 101"}},
        {"one character dropped", "(A)Tj (OK)Tj", {"OK"}},
        {"trimmed before the length check", "(  x  ) ( yz )", {"yz"}},
        {"unterminated taken", "(open to the end", {"open to the end"}},
        {"backslash at the end kept", "(ab\\", {"ab\\"}},
        {"nested unterminated", "(a(b)", {"a(b)"}},
        {"none", "BT /F1 12 Tf ET", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfStrings(c.in), c.want) << c.name;
}

TEST(PDFStrings, HexStrings) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string in;
        V want;
    } cases[] = {
        {"Tj", "<48656C6C6F> Tj", {"Hello"}},
        {"TJ and quotes", "<4142>TJ <4344>' <4546>\"", {"AB", "CD", "EF"}},
        {"line break before operator", "<4142>\n  Tj", {"AB"}},
        {"odd digits padded", "<41424>Tj", {"AB@"}},
        {"inside a TJ array not shown", "[<41424344>]TJ", {}},
        {"too short", "<414>Tj", {}},
        {"space only", "<2020>Tj", {}},
        {"dictionary not text", "<</Type /Page>>", {}},
        {"two-byte glyph codes kept raw", "<00410042>Tj", {std::string("\0A\0B", 4)}},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfHexStrings(c.in), c.want) << c.name;
}

TEST(PDFStrings, HexDecode) {
    EXPECT_EQ(hexDecode("48690a").value(), "Hi\n");
    EXPECT_EQ(hexDecode("").value(), "");
    EXPECT_EQ(hexDecode("abc").error(), "invalid hex text");
    EXPECT_EQ(hexDecode("zz").error(), "invalid hex digit");
}

TEST(ExtractPDFText, Producers) {
    struct Case {
        const char* file;
        std::vector<std::string> want;
    } cases[] = {
        // ps2pdf: compressed content streams with literal strings.
        {"statement.pdf", {"Statement of account (page one)", "05/03/2024 NEFT char", "ges 1,250.00",
                           "ge tw", "o: GSTIN 27AAPFU0939F1ZV (balanced) te", "ge three closing balance 750.50"}},
        // The same file with every stream uncompressed.
        {"statement-plain.pdf", {"Statement of account (page one)", "ge three closing balance 750.50"}},
        // ASCII85 over Flate.
        {"statement-a85.pdf", {"Statement of account (page one)", "ge three closing balance 750.50"}},
    };
    for (const auto& c : cases) {
        std::string text = extractPDFText(readFile(fixture(c.file)));
        auto got = lines(text);
        for (const auto& w : c.want)
            EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << c.file << " lacks " << w;
        EXPECT_TRUE(text.ends_with("\n")) << c.file;
    }
}

TEST(ExtractPDFText, LibreOfficeHexGlyphs) {
    // LibreOffice shows text as glyph numbers inside TJ arrays and embeds
    // its fonts; none of that is readable text, and the reader must not
    // mistake it for any.
    std::string text = extractPDFText(readFile(fixture("letter.pdf")));
    EXPECT_FALSE(contains(text, "INV/0012"));
    EXPECT_FALSE(contains(text, "27AAPFU0939F1ZV"));
}

TEST(ExtractPDFText, Streams) {
    struct Case {
        const char* name;
        std::string pdf;
        std::string want;
    } cases[] = {
        {"flate", stream("<</Filter/FlateDecode/Length 9>>", deflate("BT (Flate text) Tj <414243>Tj ET")),
         "Flate text\nABC\n"},
        {"no filter but a zlib header is inflated anyway", stream("<</Length 9>>", deflate("(hidden)Tj")),
         "hidden\n"},
        {"plain", stream("<</Length 9>>", "BT (one) Tj (two) Tj ET"), "one\ntwo\n"},
        {"ascii85", stream("<</Filter/ASCII85Decode>>", "  -qIocCi:FtD\nfTZ).9($~>  "), "Hello World\n"},
        {"ascii85 short name", stream("<</Filter/A85>>", "-qIocCi:FtDfTZ).9($"), "Hello World\n"},
        {"ascii85 z group", stream("<</Filter/ASCII85Decode>>", "z-qIocCi:FtDfTZ).9($~>"), "Hello World\n"},
        {"invalid ascii85 keeps the data", stream("<</Filter/ASCII85Decode>>", "(raw {text})"), "raw {text}\n"},
        {"truncated flate keeps what inflated",
         // Stored blocks: header, block header, then the first 14 bytes.
         stream("<</Filter/FlateDecode>>", deflate("(first part) (second part)", 0).substr(0, 2 + 5 + 14)),
         "first part\n"},
        {"hex in TJ arrays only: fall back to the raw file",
         "%PDF-1.4 (Title text)\n" + stream("<</Filter/FlateDecode>>", deflate("[<0102>12<0304>]TJ")),
         "Title text\n"},
        {"dictionary longer than 1000 skipped", stream("<<" + std::string(1001, ' ') + ">>", "(inside)Tj") + "(outside)",
         "inside\noutside\n"},
        {"stream keyword without line break is no stream", "<<>>stream (x1) endstream", "x1\n"},
        {"two streams", stream("<<>>", "(s1)") + stream("<<>>", "(s2)"), "s1\ns2\n"},
        {"nothing", "no strings here", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(extractPDFText(c.pdf), c.want) << c.name;
}

TEST(ExtractPDFText, InflateLimits) {
    std::string big = "(" + std::string(100000, 'a') + ")(tail)";
    std::string pdf = stream("<<>>", deflate(big)) + stream("<<>>", deflate("(second stream)"));
    detail::PDFLimits perStream;
    perStream.streamBytes = 1000;
    std::string text = detail::extractPDFText(pdf, perStream);
    // The first stream is cut inside its long string; the second is read whole.
    EXPECT_EQ(text, std::string(999, 'a') + "\nsecond stream\n");

    detail::PDFLimits total;
    total.totalBytes = 1000;
    text = detail::extractPDFText(pdf, total);
    EXPECT_EQ(text, std::string(999, 'a') + "\n");
}

TEST(CountPDFPages, Files) {
    auto dir = std::filesystem::temp_directory_path() / ("qmk-pages-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream(dir / name, std::ios::binary) << data;
        return (dir / name).string();
    };
    const std::string plain = "<</Type /Pages /Count 3>> <</Type/Page>> <</Type /Page /Parent 2 0 R>> <</Type\n/Page>>";
    struct Case {
        const char* name;
        std::string path;
        int want;
    } cases[] = {
        {"three plain pages", write("three.pdf", plain), 3},
        {"upper-case extension", write("THREE.PDF", plain), 3},
        {"other extension", write("three.txt", plain), 0},
        {"no extension past the folder", write("three", plain), 0},
        {"page followed by a word character", write("pagex.pdf", "/Type /PageLabel /Type /Page1 /Type /Page"), 1},
        {"missing file", (dir / "none.pdf").string(), 0},
        // The stream library throws when it reads a folder.
        {"folder", [&] {
             std::filesystem::create_directory(dir / "folder.pdf");
             return (dir / "folder.pdf").string();
         }(), 0},
        {"ps2pdf", fixture("statement.pdf").string(), 3},
        {"qpdf uncompressed", fixture("statement-plain.pdf").string(), 3},
        {"LibreOffice", fixture("letter.pdf").string(), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(countPDFPages(c.path), c.want) << c.name;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qmk
