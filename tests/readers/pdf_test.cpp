/*
 * Checks the text that extractPDFText takes out of a PDF's bytes and the page count that
 * countPDFPages gives for a path. Fixtures from real producers are compared with the output of
 * pdftotext, while small PDFs put together here by pdfFile, streamObject and onePage each fix one
 * rule of spacing, encoding, marked text or form fields. The later tests lower the limits in
 * detail::PDFLimits, damage the structure, or try file names and paths. Objects refer to each
 * other by number, so in the hand-made files the order of the strings is part of the document.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "readers/limits.h"
#include "readers/readers.h"
#include "zip_builder.h"

namespace qmk {
namespace {

using testing::fixture;
using testing::readFile;

// Gives zlib data, header and checksum included, which is the form /FlateDecode expects.
std::string deflate(const std::string& s) {
    // The length goes in as the room available and comes back as the bytes used; without the
    // resize below the stream would carry trailing zeros.
    uLongf len = compressBound(s.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(s.data()), s.size(),
              Z_DEFAULT_COMPRESSION);
    out.resize(len);
    return out;
}

// A PDF of the given objects, numbered from 1 (the first is the catalog),
// with a cross-reference table that points at each.
std::string pdfFile(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is written, since the table must point at the first digit of its
        // number. The first object is at 9, right after the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref has to name the byte where the word xref begins, so the position is noted before
    // the table is added.
    const std::size_t xref = out.size();
    // Entry 0 is the head of the free list that every table starts with, so the table and /Size
    // count one more than the objects.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        // An entry is exactly 20 bytes with its line end, because readers find entry n by
        // multiplying; the first object gives `0000000009 00000 n ` and a newline. The buffer of
        // 24 has room for that and the closing zero.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string streamObject(const std::string& dict, const std::string& data) {
    // /Length counts the data alone, not the line breaks around it. The data goes in as it is: a
    // caller that names a filter in `dict` must pass bytes already encoded for it.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page (object 3) showing `content` with font /F1 (object 5) and
// whatever more objects follow from 6 on.
std::string onePage(const std::string& content, const std::string& font, std::vector<std::string> more = {},
                    const std::string& resources = "", const std::string& fonts = "/F1 5 0 R") {
    // `fonts` replaces the whole font list, so a caller that adds /F2 must repeat /F1. `resources`
    // is pasted into the page's resource dictionary beside the fonts, which is how /XObject
    // entries get there.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R /Resources << /Font << " +
            fonts + " >> " + resources + " >> >>",
        streamObject("", content),
        font,
    };
    // The first extra becomes object 6, the second object 7; the references in the callers'
    // strings count on that order.
    for (auto& m : more) objects.push_back(std::move(m));
    return pdfFile(objects);
}

// Has no /Widths, which PDF allows for the standard 14 fonts, so the reader must know Helvetica's
// widths itself to place the glyphs that follow.
const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A multiset leaves the order and the line breaks out of the comparison but still counts repeats,
// so a word read twice or lost once is noticed. Where the breaks fall is left to the tests with
// exact lines.
std::multiset<std::string> words(const std::string& text) {
    std::multiset<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

// Every PDF of the fixtures beside pdftotext's text of it (made when the
// fixture was, in readers/pdftotext/) and pdfinfo's page count.
TEST(ExtractPDFText, WordsOfRealProducersMatchPdftotext) {
    // The case paths start with the name of a fixture folder, so this has to be the folder above
    // those.
    const std::filesystem::path root = fixture("").parent_path().parent_path();
    struct Case {
        const char* file;
        int pages;
    } cases[] = {
        {"readers/writer-bill.pdf", 1},         // LibreOffice Writer: TrueType subsets, ₹, a Devanagari line
        {"readers/writer-bill-objstm.pdf", 1},  // the same through qpdf --object-streams=generate
        {"readers/calc-statement.pdf", 3},      // LibreOffice Calc: a bank statement over three pages
        {"readers/chromium-bill.pdf", 1},       // Chromium: CID fonts, Identity-H, no-break spaces
        {"readers/chromium-hindi.pdf", 1},      // Chromium: a notice in Hindi with English lines
        {"readers/writer-circular.pdf", 1},      // Writer: a circular in Hindi, clusters in /ActualText spans
        {"readers/chromium-circular.pdf", 1},    // the same circular from Chromium
        {"readers/tds-challan-times.pdf", 1},   // groff and ps2pdf in Times: spaces as character spacing
        {"readers/tds-challan-courier.pdf", 1},
        {"readers/letter.pdf", 1},
        {"readers/statement.pdf", 3},
        {"readers/statement-plain.pdf", 3},
        {"readers/statement-a85.pdf", 3},
        {"audit/bank_statement.pdf", 1},
        {"audit/tds_challan.pdf", 1},
        {"enterprise/bill.pdf", 1},
        {"enterprise/lease.pdf", 2},
        {"party/register.pdf", 1},
        {"vault/gst-bill.pdf", 1},  // groff kerning: a space drawn and taken back inside a word
        {"vault/two-pages.pdf", 2},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = root / c.file;
        // All expected texts lie in one folder, so the source folder goes into the name:
        // audit/tds_challan.pdf is compared with audit-tds_challan.txt.
        const std::string expectedName =
            file.parent_path().filename().string() + "-" + file.stem().string() + ".txt";
        std::filesystem::path expected = root / "readers/pdftotext" / expectedName;
        // Files from readers/ go without the prefix: writer-bill.pdf has writer-bill.txt.
        if (file.parent_path().filename() == "readers") expected = root / "readers/pdftotext" / (file.stem().string() + ".txt");
        const std::string text = extractPDFText(readFile(file));
        EXPECT_EQ(words(text), words(readFile(expected))) << c.file << ":\n" << text;
        EXPECT_TRUE(text.ends_with("\n")) << c.file;
        EXPECT_EQ(countPDFPages(file.string()), c.pages) << c.file;
    }
}

TEST(ExtractPDFText, ReadsLinesAsTheyAreSeen) {
    const std::string bill = extractPDFText(readFile(fixture("writer-bill.pdf")));
    // Each string ends with its line break, so words of a neighbouring column or line run onto the
    // end would fail the search.
    for (const char* line : {"GSTIN: 24AAECN4321K1Z8\n", "Invoice No: NST/2025-26/0117\n", "Invoice Date: 14/06/2025\n",
                             "Grand Total ₹ 1,18,000.00\n", "धन्यवाद, फिर से पधारें\n"})
        EXPECT_NE(bill.find(line), std::string::npos) << line << " in\n" << bill;
    // A statement's row is one line, its cells in column order.
    const std::string statement = extractPDFText(readFile(fixture("calc-statement.pdf")));
    // The line break in front as well as behind means that nothing else may share the row.
    EXPECT_NE(statement.find("\n01/05/2025 UPI-RAVI ENTERPRISES 19,497.58 12,77,298.08\n"), std::string::npos)
        << statement;
}

TEST(ExtractPDFText, PicturesOfTextGiveNothing) {
    // A JPEG put into a PDF by img2pdf, and a page that only draws.
    EXPECT_EQ(extractPDFText(readFile(fixture("scan.pdf"))), "");
    EXPECT_EQ(extractPDFText(readFile(fixture("").parent_path().parent_path() / "vault/image-only.pdf")), "");
    // A page without text is still a page.
    EXPECT_EQ(countPDFPages(fixture("scan.pdf").string()), 1);
}

// Each case is a whole document of a few objects and the exact text expected of it, line breaks
// included, so it checks where words and lines are split as well as how codes become characters.
TEST(ExtractPDFText, HandMadePages) {
    // Codes are two bytes wide here. The dictionary refers to objects 6 and 7, so a case that uses
    // it must pass the descendant font first and the map second.
    const std::string identity =
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] "
        "/ToUnicode 7 0 R >>";
    // Widths are in thousandths of the font size: codes 1 and 2 are 600 wide, 10 to 20 are 400,
    // others 500. The spacing cases depend on them.
    const std::string cidFont = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 500 "
                                "/W [1 [600 600] 10 20 400] >>";
    // Covers the ways a map can name text: single codes (1 is G, 2 is the rupee sign), a running
    // range (10 to 12 are S, T, U) and an array, where code 16 stands for the two letters `fi` and
    // code 17 for a surrogate pair that must become one character, U+1D400.
    const std::string cmap = streamObject(
        "", "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            "2 beginbfchar <0001> <0047> <0002> <20B9> endbfchar\n"
            "1 beginbfrange <000A> <000C> <0053> endbfrange\n"
            "1 beginbfrange <0010> <0011> [<0066 0069> <D835DC00>] endbfrange\n");
    // Spaces are worked out from gaps. A number in TJ moves by thousandths of the font size,
    // backwards when positive: at 12 points -20 opens 0.24 points and is kerning, -400 opens 4.8
    // and is a space. With 3 Tc at 10 points the gap between A and B is 3, just over the 2.78 of
    // Helvetica's own space, so the letters come apart.
    struct Case {
        const char* name;
        // In the span whose glyphs step back, the first glyph ends at 7.2 points from the start,
        // the 1000 moves back 12, and the second glyph ends at 2.4. The -400 then puts the S at
        // 7.2, level with the farthest end, so no space is read. Measured from the last glyph
        // drawn, the gap would be 4.8 and would split the word.
        std::string pdf;
        // The base encoding matters: octal 047 is a curly quote in the Standard encoding that /F2
        // falls back on, but a straight one in WinAnsi. Glyph names are read in several forms:
        // `rupee` from the list of names, `uni0031` by its code, and `f_i` as its parts joined.
        std::string want;
    } cases[] = {
        {"a wide TJ gap is a space, kerning is none",
         onePage("BT /F1 12 Tf 50 700 Td [(Hel) -20 (lo) -400 (World)] TJ ET", helvetica), "Hello World\n"},
        {"moving down starts a line; T*, ' and \" move down too",
         onePage("BT /F1 12 Tf 14 TL 50 700 Td (one) Tj 0 -14 Td (two) Tj T* (three) Tj (four) ' 1 0 (five) \" ET",
                 helvetica),
         "one\ntwo\nthree\nfour\nfive\n"},
        {"text drawn out of order is read top to bottom, left to right",
         onePage("BT /F1 12 Tf 1 0 0 1 300 600 Tm (right) Tj 1 0 0 1 50 600 Tm (left) Tj 1 0 0 1 50 700 Tm (top) Tj ET",
                 helvetica),
         "top\nleft right\n"},
        {"a position far along the line is a space",
         onePage("BT /F1 12 Tf 50 700 Td (Total) Tj 200 0 Td (1,18,000.00) Tj ET", helvetica), "Total 1,18,000.00\n"},
        {"character spacing wider than a space separates",
         onePage("BT /F1 10 Tf 50 700 Td 3 Tc (AB) Tj ET", helvetica), "A B\n"},
        {"Differences by glyph name",
         onePage("BT /F1 12 Tf 50 700 Td (\\001\\002 \\003) Tj ET",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding /WinAnsiEncoding "
                 "/Differences [1 /rupee /uni0031 /f_i] >> >>"),
         "₹1 fi\n"},
        {"WinAnsi and Standard differ in the high half",
         onePage("BT /F1 12 Tf 50 700 Td (\\222caf\\351) Tj /F2 12 Tf 0 -20 Td (\\047quoted\\047) Tj ET", helvetica,
                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}, "", "/F1 5 0 R /F2 6 0 R"),
         "’café\n’quoted’\n"},
        {"two-byte codes through ToUnicode: chars, ranges, arrays, surrogates",
         onePage("BT /F1 12 Tf 50 700 Td <00010002000A000B000C00100011> Tj ET", identity, {cidFont, cmap}),
         "G₹STUfi𝐀\n"},
        {"codes no map knows are no text, and leave no empty line",
         onePage("BT /F1 12 Tf 50 700 Td <0001000200030004> Tj ET",
                 "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
                 {cidFont}),
         ""},
        // A span's /ActualText stands for its glyphs, however their maps read
        // (UTF-16 with its mark, or PDFDocEncoding); marked content inside
        // it and spans without one change nothing.
        {"actual text of marked spans",
         onePage("BT /F1 12 Tf 50 700 Td /Span <</ActualText <feff092b093f>>> BDC <00010002> Tj EMC "
                 "/Span <</MCID 3>> BDC /P BMC <000A> Tj EMC EMC "
                 "/Span <</ActualText (ffi)>> BDC /X BMC <0003> Tj EMC <0004> Tj EMC "
                 "/Span <</ActualText (never drawn)>> BDC EMC ET",
                 "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
                 {cidFont}),
         "\u092B\u093Fffi\n"},
        // Shaping programs draw a vowel sign back under the letter before
        // it and step forward again: the word goes on past the letter.
        {"a mark drawn back over the letter before it is no word's end",
         onePage("BT /F1 12 Tf 50 700 Td [(k) 200 (.) -200 (x)] TJ ET",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 46 "
                 "/LastChar 46 /Widths [0] >>"),
         "k.x\n"},
        {"a span ends at its glyph farthest along the line",
         onePage("BT /F1 12 Tf 50 700 Td /Span <</ActualText <feff09150943>>> BDC [<0001> 1000 <0002>] TJ EMC "
                 "[-400 <000A>] TJ ET",
                 identity, {cidFont, cmap}),
         "\u0915\u0943S\n"},
        {"a form's text is read once, even if it draws itself",
         onePage("BT /F1 12 Tf 50 700 Td (page) Tj ET /Fm1 Do", helvetica,
                 {streamObject("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >> "
                               "/XObject << /Fm1 6 0 R >> >>",
                               "BT /F1 12 Tf 50 600 Td (form) Tj ET /Fm1 Do")},
                 "/XObject << /Fm1 6 0 R >>"),
         "page\nform\n"},
        {"fonts, images and metadata are not read",
         onePage("BT /F1 12 Tf 50 700 Td (shown) Tj ET /Im1 Do", helvetica,
                 {streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                               "/ColorSpace /DeviceGray",
                               "BT /F1 12 Tf (image) Tj ET"),
                  streamObject("/Type /Metadata /Subtype /XML", "BT /F1 12 Tf (metadata) Tj ET")},
                 "/XObject << /Im1 6 0 R >>"),
         "shown\n"},
        {"an inline image is skipped",
         onePage("BT /F1 12 Tf 50 700 Td (before) Tj ET BI /W 2 /H 1 /BPC 8 /CS /G ID (x) Tj\nEI BT /F1 12 Tf 50 600 "
                 "Td (after) Tj ET",
                 helvetica),
         "before\nafter\n"},
        // Unreadable glyphs go; the readable text beside them stays, however
        // few its letters.
        {"control characters in a map are no text",
         onePage("BT /F1 12 Tf 50 700 Td (\\001\\002\\003\\004\\005\\006\\007\\010\\011\\012\\013\\014x) Tj ET",
                 helvetica),
         "x\n"},
        // A filled form's values, named, after the pages; unfilled fields,
        // buttons and broken values give nothing, and a field is read once
        // however often the tree names it.
        {"filled form fields",
         pdfFile({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 12 0 R 12 0 R] >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 10 0 R >> >> >>",
                  streamObject("", "BT /F1 12 Tf 50 700 Td (Tax Invoice) Tj ET"),
                  "<< /FT /Tx /T (Invoice No) /V (KST/0457) >>", "<< /FT /Tx /T <feff0926093f> /V <feff0915> >>",
                  "<< /FT /Tx /T (Blank) /V () >>", "<< /FT /Btn /T (Paid) /V /Yes >>", "<< /FT /Tx /T (Bad) /V 12 >>",
                  helvetica, "<< /FT /Tx /T (GSTIN) /V (27AAACQ1234F1Z5) /Parent 12 0 R >>",
                  "<< /T (Buyer) /Kids [11 0 R 12 0 R] >>"}),
         "Tax Invoice\nInvoice No: KST/0457\n\u0926\u093F: \u0915\nBuyer.GSTIN: 27AAACQ1234F1Z5\n"},
        {"a compressed content stream",
         pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  streamObject("/Filter /FlateDecode", deflate("BT /F1 12 Tf 50 700 Td (inflated) Tj ET")),
                  helvetica}),
         "inflated\n"},
        {"not a PDF", "(Title text) Tj no objects here", ""},
        {"empty", "", ""},
    };
    // Two cases hold loops that must end: the form draws itself through its own resources, and the
    // Buyer field lists itself among its children and is named twice in /Fields. Each is expected
    // once in the text. A child's name is joined to its parent's with a dot, giving `Buyer.GSTIN`.
    for (const auto& c : cases) EXPECT_EQ(extractPDFText(c.pdf), c.want) << c.name;
}

TEST(ExtractPDFText, Limits) {
    // Two pages; the first shows 200 lines of 40 characters.
    const std::string line(40, 'a');
    std::string big = "BT /F1 12 Tf 14 TL 50 700 Td\n";
    // The quote operator moves down by the 14 points of TL before it shows its string, so each one
    // makes a new line. The last ones lie far below zero on the page and are read all the same.
    for (int i = 0; i < 200; ++i) big += "(" + line + ") '\n";
    const std::string pdf = pdfFile({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
        streamObject("/Filter /FlateDecode", deflate(big)),
        streamObject("/Filter /FlateDecode", deflate("BT /F1 12 Tf 50 700 Td (second page) Tj ET")),
        helvetica,
    });
    // Builds the text expected for the first n lines of the first page.
    auto lines = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += line + "\n";
        return out;
    };
    // The default limits leave a document of this size whole; this is the measure for the
    // shortened results below.
    EXPECT_EQ(extractPDFText(pdf), lines(200) + "second page\n");

    // A stream past its cap is read to the cap (21 whole lines of 45 bytes
    // after the first of 29); the next stream is read whole.
    detail::PDFLimits perStream;
    // 29 bytes of setup and 21 lines of 45 make 974. The 26 bytes left hold the start of the 22nd
    // string but not its end, so nothing of it is shown.
    perStream.streamBytes = 1000;
    EXPECT_EQ(detail::extractPDFText(pdf, perStream), lines(21) + "second page\n");

    // Past the file's budget nothing more is inflated.
    detail::PDFLimits total;
    // The first stream uses up the 1000 bytes, so the text ends as with the stream cap but the
    // second page is missing.
    total.totalBytes = 1000;
    EXPECT_EQ(detail::extractPDFText(pdf, total), lines(21));

    // The text is cut after whole lines.
    detail::PDFLimits text;
    // A line of text is 41 bytes with its break. Three take 123 of the 128 allowed, and the 5
    // bytes left are not filled with a piece of the fourth.
    text.textBytes = 41 * 3 + 5;
    EXPECT_EQ(detail::extractPDFText(pdf, text), lines(3));
}

// Broken or looping files must give an end and a definite answer, be it an empty text, and neither
// hang nor throw. In the parent loop the search for inherited resources finds no font, so the page
// counts but its text is empty.
TEST(ExtractPDFText, DamagedStructureIsBounded) {
    // Refers to the content as object 4 and the font as object 5, so the cases that use it must
    // keep those places.
    const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    struct Case {
        const char* name;
        std::string pdf;
        std::string text;
        // -1 means that the count is not checked for this case.
        int pages;
    } cases[] = {
        {"a page tree that holds itself",
         pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", page,
                  streamObject("", "BT /F1 12 Tf 50 700 Td (looped) Tj ET"), helvetica}),
         "", -1},
        {"resources inherited through a parent loop",
         pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R >>",
                  "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                  streamObject("", "BT /F1 12 Tf 50 700 Td (no font) Tj ET")}),
         "", 1},
        {"a stream that inflates far past its cap",
         pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                  streamObject("/Filter /FlateDecode", deflate("BT /F1 12 Tf 50 700 Td (bomb) Tj ET " +
                                                               std::string(16u << 20, ' '))),
                  helvetica}),
         "bomb\n", 1},
        {"no cross-reference table, rebuilt by scanning",
         "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] "
         "/Count 1 >> endobj\n3 0 obj " + page + " endobj\n4 0 obj " +
             streamObject("", "BT /F1 12 Tf 50 700 Td (recovered) Tj ET") + " endobj\n5 0 obj " + helvetica +
             " endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
         "recovered\n", 1},
        {"cut in half", onePage("BT /F1 12 Tf 50 700 Td (half) Tj ET", helvetica).substr(0, 200), "", 0},
    };
    auto dir = std::filesystem::temp_directory_path() / ("qmk-damaged-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    detail::PDFLimits limits;
    // The cap is 1 MiB, while the padded stream inflates to a little over 16. Its text stands
    // before the spaces, so it is complete when the cap cuts in.
    limits.streamBytes = 1u << 20;
    for (const auto& c : cases) {
        EXPECT_EQ(detail::extractPDFText(c.pdf, limits), c.text) << c.name;
        // countPDFPages takes a path, so each case overwrites the same file; the temporary stream
        // has closed it before the count begins.
        std::ofstream(dir / "f.pdf", std::ios::binary) << c.pdf;
        if (c.pages >= 0) { EXPECT_EQ(countPDFPages((dir / "f.pdf").string()), c.pages) << c.name; }
    }
    std::filesystem::remove_all(dir);
}

TEST(CountPDFPages, Files) {
    auto dir = std::filesystem::temp_directory_path() / ("qmk-pages-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Returns the path, so the table below can create its files while it is being filled in.
    auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream(dir / name, std::ios::binary) << data;
        return (dir / name).string();
    };
    // The pages have no content or resources, since counting needs the page tree alone.
    const std::string three = pdfFile({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
                                       "<< /Type /Page /Parent 2 0 R >>"});
    // The name is judged before the content: the same three-page bytes give 3 as .pdf or .PDF and
    // 0 as .txt or without an extension. The loose page objects show that the count comes from the
    // tree the catalog leads to, not from a search for /Type /Page.
    struct Case {
        const char* name;
        std::string path;
        int want;
    } cases[] = {
        {"three pages", write("three.pdf", three), 3},
        {"upper-case extension", write("THREE.PDF", three), 3},
        {"other extension", write("three.txt", three), 0},
        {"no extension past the folder", write("three", three), 0},
        {"page objects outside any page tree", write("loose.pdf", "<</Type /Page>> <</Type /Page>>"), 0},
        {"missing file", (dir / "none.pdf").string(), 0},
        // The stream library throws when it reads a folder.
        {"folder", [&] {
             // Runs while the table is filled in, so the folder exists before the loop. Its name
             // ends in .pdf to get past the check of the extension and reach the read.
             std::filesystem::create_directory(dir / "folder.pdf");
             return (dir / "folder.pdf").string();
         }(), 0},
    };
    // EXPECT lets the loop go on after a mismatch, so the scratch folder is still removed below.
    for (const auto& c : cases) EXPECT_EQ(countPDFPages(c.path), c.want) << c.name;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qmk
