// Reader speed against the usual command-line tools on the same files:
// readXLSX against xlsx2csv on a 100,000 x 20 workbook, extractPDFText
// against pdftotext on a 200-page text PDF (one written here in Helvetica,
// and LibreOffice Calc's bank statement of the reader fixtures repeated to
// 200 pages by qpdf). The inputs are made here.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/process.h"
#include "readers/readers.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the file's bytes unchanged, or an empty string when it cannot be opened. The timed
// lambdas in main call it, so our readers pay for file access just as the command-line tools do.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns a zero-based column into spreadsheet letters. There is no zero digit in that numbering, so
// one is taken off before each division: for 27, c becomes 28, 27 % 26 = 1 gives B, c becomes 27 /
// 26 = 1, then 0 gives A in front, hence AB.
std::string columnName(int c) {
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    return s;
}

// A workbook laid out as office suites write one: shared strings for text
// cells, numbers inline, a style on every cell.
void writeWorkbook(const fs::path& path, int rows, int cols) {
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    std::vector<std::string> strings;
    for (int r = 1; r <= rows; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\">";
        for (int c = 0; c < cols; ++c) {
            std::string ref = columnName(c) + std::to_string(r);
            // Columns 0, 4, 8 and so on are text, 5 of the 20 in main. The cell holds the index
            // its string is about to get, so size() has to be read before the push_back. No two
            // strings are equal, which makes the shared table as large as the number of text
            // cells.
            if (c % 4 == 0) {
                sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"s\"><v>" + std::to_string(strings.size()) + "</v></c>";
                strings.push_back("Party " + std::to_string(r) + " item " + std::to_string(c));
            } else {
                // Row 3, column 5 gives 111.5. With 100,000 rows the product peaks at 3,700,000,
                // well inside an int.
                sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"n\"><v>" + std::to_string(r * 37 % 100000) + "." +
                         std::to_string(c) + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
                      std::to_string(strings.size()) + "\">";
    for (auto& s : strings) sst += "<si><t xml:space=\"preserve\">" + s + "</t></si>";
    sst += "</sst>";
    // The entries refer to each other by name: the root relationships lead to the workbook, its
    // sheet's r:id is looked up in workbook.xml.rels, and that leads to sheet1.xml. Renaming a
    // part means changing its relationship and its content type as well.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
         R"(</Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="Register" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
         R"(</Relationships>)"},
        {"xl/sharedStrings.xml", sst},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The last argument 0 of zip_source_buffer leaves the buffer with the caller, and libzip reads
    // it only in zip_close. So parts must stay alive and unchanged until then, and the loop has to
    // take references, not copies.
    for (auto& [name, data] : parts)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), 0);
    zip_close(z);
}

std::string deflate(const std::string& s) {
    // compressBound gives the worst-case size to allocate; compress2 then overwrites len with the
    // size really used, and the resize drops the rest. The output has the zlib header and
    // checksum, the form that FlateDecode expects.
    uLongf len = compressBound(s.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(s.data()), s.size(), 6);
    out.resize(len);
    return out;
}

// A text PDF: one compressed content stream of 55 lines per page, a
// standard font, a cross-reference table.
void writePDF(const fs::path& path, int pages) {
    // Object numbers start at 1 and the vector at 0, so object n sits at index n - 1. Page p is
    // object 4 + 2p and its content 5 + 2p: page 1 is object 6 at index 5, with its content in
    // object 7 at index 6. The kids list, the /Contents references and the indexes below all
    // depend on this layout.
    std::vector<std::string> objects(3 + 2 * pages);  // 1 catalog, 2 pages, 3 font, then page + content
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F1 9 Tf 40 800 Td 12 TL\n";
        // The doubled backslashes leave \( and \) in the PDF, the escapes for parentheses inside a
        // string. T* moves down by the 12-point leading, so the 55th line lies at 800 - 54 x 12 =
        // 152, still on the page.
        for (int l = 0; l < 55; ++l)
            content += "(" + std::to_string(p * 55 + l + 1) + " 05/03/2024 NEFT/AXIS/" + std::to_string(900000 + l) +
                       " Vendor payment \\(June\\) 1,250.00 Dr 98,765.43) Tj T*\n";
        content += "ET\n";
        std::string data = deflate(content);
        objects[3 + 2 * p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                             "/Contents " + std::to_string(5 + 2 * p) + " 0 R >>";
        // /Length counts the compressed bytes between the stream keywords, so it is taken from
        // data and not from content.
        objects[4 + 2 * p] = "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                             "\nendstream";
    }
    // The four bytes above 127 in the second line are the customary mark that tells transfer tools
    // to treat a PDF as binary.
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Recorded before the object is appended, so that the offset points at its object number,
        // as the cross-reference table requires.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list. The trailer's /Size counts it too.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, since readers may seek straight to
        // one: 10 digits, a space, 5 digits, a space, the n, then a space and a newline as the
        // two-byte line end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << pdf;
}

// Wall and processor time (user + system) of the best run. Processor time
// is the steadier figure on a busy machine.
struct Timing {
    // Larger than any real run, so the first measurement always replaces it.
    double wall = 1e300, cpu = 1e300;
};

// Takes RUSAGE_SELF for this process with all its threads, or RUSAGE_CHILDREN for child processes.
// The latter counts only children that have ended and been waited for.
double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// The smallest wall time and the smallest processor time are kept separately and may come from
// different runs.
Timing bestOf(int runs, const std::function<void()>& f) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        double c0 = cpuSeconds(RUSAGE_SELF);
        f();
        best.cpu = std::min(best.cpu, cpuSeconds(RUSAGE_SELF) - c0);
        best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// A tool's timing, or nullopt when it is missing or fails.
std::optional<Timing> timeTool(const std::vector<std::string>& argv, int runs) {
    if (!qmk::platform::findExecutable(argv[0])) return std::nullopt;
    Timing best;
    for (int i = 0; i < runs; ++i) {
        qmk::platform::RunOptions o;
        o.timeout = std::chrono::minutes(10);
        o.maxOutput = 1 << 20;
        auto t0 = Clock::now();
        // The children's total grows over the whole life of the process, so only the difference
        // across this one run belongs to the tool.
        double c0 = cpuSeconds(RUSAGE_CHILDREN);
        auto r = qmk::platform::runProcess(argv, o);
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        // One failed run discards the earlier ones too, so report never compares against a partial
        // result.
        if (!r || r->exitCode != 0) return std::nullopt;
        best.cpu = std::min(best.cpu, cpuSeconds(RUSAGE_CHILDREN) - c0);
        best.wall = std::min(best.wall, wall);
    }
    return best;
}

// The ratios are the tool's time over ours: 5 s against 1 s prints 5.00x, and above 1 our reader
// is the faster. The target is only printed; missing it does not change the exit code.
void report(const char* what, Timing ours, const char* tool, std::optional<Timing> theirs, double target) {
    std::printf("%-16s wall %8.3f s   cpu %8.3f s\n", what, ours.wall, ours.cpu);
    if (!theirs) {
        std::printf("%-16s not available\n", tool);
        return;
    }
    std::printf("%-16s wall %8.3f s   cpu %8.3f s\n", tool, theirs->wall, theirs->cpu);
    std::printf("%-16s wall %7.2fx    cpu %7.2fx   (target %.0fx or more)\n", "ratio", theirs->wall / ours.wall,
                theirs->cpu / ours.cpu, target);
}

}  // namespace

int main() {
    // The process id keeps two benchmarks running at once out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("qmk-bench-readers-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const fs::path xlsx = dir / "register.xlsx";
    writeWorkbook(xlsx, 100000, 20);
    std::string xlsxBytes = readFile(xlsx);
    std::size_t cells = 0;
    Timing ours = bestOf(3, [&] {
        auto book = qmk::readXLSX(readFile(xlsx));
        // Reset in each run, or the printed count would add up all three runs. It stays 0 when the
        // workbook cannot be read.
        cells = 0;
        if (book)
            for (auto& [name, rows] : *book)
                for (auto& r : rows) cells += r.size();
    });
    std::printf("workbook: 100000 x 20, %zu cells read, %.1f MB file\n", cells, xlsxBytes.size() / 1e6);
    // The tool gets a single run, against the best of three for ours.
    auto theirs = timeTool({"xlsx2csv", xlsx.string(), (dir / "register.csv").string()}, 1);
    report("readXLSX", ours, "xlsx2csv", theirs, 5);

    const fs::path pdf = dir / "statement.pdf";
    writePDF(pdf, 200);
    std::size_t lines = 0;
    ours = bestOf(5, [&] {
        std::string text = qmk::extractPDFText(readFile(pdf));
        lines = std::count(text.begin(), text.end(), '\n');
    });
    std::printf("\npdf: 200 pages, %zu lines read, %.2f MB file, %d pages counted\n", lines, fs::file_size(pdf) / 1e6,
                qmk::countPDFPages(pdf.string()));
    theirs = timeTool({"pdftotext", pdf.string(), (dir / "statement.txt").string()}, 5);
    report("extractPDFText", ours, "pdftotext", theirs, 1);

    // LibreOffice's fonts, their ToUnicode maps and its cell-by-cell layout.
    // __FILE__ may be relative to the build folder, two above the program.
    fs::path source = __FILE__;
    if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / source;
    // For a program /w/build/bench/x and a source ../bench/bench_readers.cpp, source is now
    // /w/build/../bench/bench_readers.cpp; two parents up is /w/build/.., which is /w, the folder
    // that holds tests.
    const fs::path calc = source.parent_path().parent_path() / "tests/fixtures/readers/calc-statement.pdf";
    const fs::path calc200 = dir / "calc-statement-200.pdf";
    std::vector<std::string> argv = {"qpdf", "--empty", "--pages"};
    // In qpdf's page ranges z is the last page, so 1-z takes the whole file. The 66 copies and the
    // two pages added after them come to 200 only with a fixture of three pages: 66 x 3 + 2.
    for (int i = 0; i < 66; ++i) argv.insert(argv.end(), {calc.string(), "1-z"});
    argv.insert(argv.end(), {calc.string(), "1-2", "--", calc200.string()});
    std::optional<qmk::platform::ProcessResult> made;
    if (qmk::platform::findExecutable("qpdf")) made = qmk::platform::runProcess(argv, {});
    // Anything but exit code 0 skips this part, including the 3 that qpdf returns when it
    // succeeded with warnings.
    if (made && made->exitCode == 0) {
        ours = bestOf(5, [&] {
            std::string text = qmk::extractPDFText(readFile(calc200));
            lines = std::count(text.begin(), text.end(), '\n');
        });
        std::printf("\nLibreOffice Calc statement: %d pages, %zu lines read, %.2f MB file\n",
                    qmk::countPDFPages(calc200.string()), lines, fs::file_size(calc200) / 1e6);
        theirs = timeTool({"pdftotext", calc200.string(), (dir / "calc.txt").string()}, 5);
        report("extractPDFText", ours, "pdftotext", theirs, 1);
    } else {
        std::printf("\nLibreOffice Calc statement: qpdf not available to make it\n");
    }

    fs::remove_all(dir);
    return 0;
}
