/*
 * Reaches printers, scanners and Tesseract by running command-line programs and reading what they
 * print. The request functions build an argument list and a time limit, call runProcess, and turn
 * its result into data, a technical detail text or, for OCR, an empty string. The Windows and the
 * POSIX half define the same functions around different programs. Separate functions turn a detail
 * into a sentence for the user, and scanFailureForUser relies on the wording that scanError and
 * processFailure produce.
 */
#include "platform/tools.h"

#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/process.h"

namespace qmk::platform {

namespace {

// Spelled out rather than taken from isspace, which depends on the locale and must not be given a
// negative char, as bytes of UTF-8 text can be.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimASCII(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// What went wrong with a child that did start.
std::string processFailure(const ProcessResult& r, std::chrono::seconds limit) {
    // A timed-out or stopped run also has exitCode -1, so both flags must be asked before the code
    // is, or they would read as a plain kill.
    if (r.timedOut) return "timed out after " + std::to_string(limit.count()) + " s";
    if (r.stopped) return "stopped: the one who asked has gone";
    if (r.exitCode < 0) return "signal: killed";
    return "exit status " + std::to_string(r.exitCode);
}

RunOptions withTimeout(std::chrono::seconds limit) {
    RunOptions o;
    o.timeout = limit;
    return o;
}

RunOptions scanOptions(std::function<bool()> stopWhen) {
    RunOptions o = withTimeout(kScanTimeout);
    o.stopWhen = std::move(stopWhen);
    return o;
}

// tesseract's worker threads spin while they wait: on a busy machine one
// small page then takes minutes instead of a fraction of a second.
RunOptions ocrOptions() {
    RunOptions o = withTimeout(kOCRTimeout);
    o.env = {{"OMP_THREAD_LIMIT", "1"}};
    return o;
}

}  // namespace

std::vector<std::string> nonEmptyLines(std::string_view output) {
    // All carriage returns go first, which covers Windows line ends. "A\r\n\r\n B \n" gives A and
    // B: blank lines are dropped and the others trimmed.
    std::string text;
    text.reserve(output.size());
    for (char c : output)
        if (c != '\r') text.push_back(c);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        line = trimASCII(line);
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

// For text placed between single quotes in a script. PowerShell also takes the typographic quotes
// as single quotes, so each kind is doubled as itself: O'Hara becomes O''Hara. Left undoubled,
// such a character in a path would end the string and the rest would be read as script.
std::string powerShellQuote(std::string_view text) {
    static constexpr std::string_view quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (auto q : quotes) {
            if (text.substr(i, q.size()) == q) {
                out.append(q).append(q);
                i += q.size();
                matched = true;
                break;
            }
        }
        if (!matched) out.push_back(text[i++]);
    }
    return out;
}

std::string scanScript(std::string_view path) {
    // Stop makes PowerShell end at the first error, and a cancelled dialog, which returns null, is
    // turned into an error by throw; both give acquireScan a non-zero exit code.
    return "$ErrorActionPreference='Stop'; $dlg=New-Object -ComObject WIA.CommonDialog; "
           "$img=$dlg.ShowAcquireImage(1,1,65536); if($null -eq $img){throw 'Scan cancelled'}; $img.SaveFile('" +
           powerShellQuote(path) + "')";
}

std::string scanError(std::string_view detail) {
    return "scanner could not capture the document: " + std::string(detail);
}

#ifdef _WIN32

// The plain sentence of a scan failure.
static std::string scanFailureSentence(std::string_view detail) {
    if (programNotFound(detail))
        return "Windows PowerShell is not available, so the scanner cannot be reached. Upload a scanned file instead.";
    return "The scanner could not capture the document. Check that the scanner is connected and switched on and that "
           "its Windows (WIA) driver is installed, then try again, or upload a scanned file instead.";
}

std::string printerListFailureForUser(std::string_view detail) {
    if (programNotFound(detail))
        return "Windows PowerShell is not available, so the printers cannot be listed. Enter the printer name by hand.";
    return "The printer list could not be read from Windows. Check that the Print Spooler service is running, or "
           "enter the printer name by hand.";
}

std::expected<std::vector<std::string>, std::string> listSystemPrinters() {
    std::string startError;
    auto r = runProcess({"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                         "Get-CimInstance Win32_Printer | Select-Object -ExpandProperty Name"},
                        withTimeout(kPrinterListTimeout), &startError);
    if (!r) return std::unexpected(startError);
    if (r->exitCode != 0) return std::unexpected(processFailure(*r, kPrinterListTimeout));
    return nonEmptyLines(r->out);
}

std::string ocrMissingForUser() {
    return "Text could not be read from this image because Tesseract OCR is not installed on this computer. Install "
           "Tesseract OCR for Windows (the tesseract-ocr-w64-setup installer, which puts it in C:\\Program "
           "Files\\Tesseract-OCR) and upload the file again, or enter the details by hand.";
}

namespace {

std::optional<std::string> ocrProgram() {
    auto program = findExecutable("tesseract.exe");
    if (!program) program = findExecutable("tesseract");
    return program;
}

}  // namespace

// A missing program, a failed run and a page without text all come back as empty text;
// ocrInstalled tells the first one apart.
std::string runSystemOCR(const std::string& imagePath) {
    auto program = ocrProgram();
    if (!program) return "";
    auto r = runProcess({*program, imagePath, "stdout", "-l", "eng"}, ocrOptions());
    if (!r || r->exitCode != 0) return "";
    return std::string(trimASCII(r->out));
}

std::expected<void, std::string> acquireScan(const std::string& outputPath, std::function<bool()> stopWhen) {
    std::string startError;
    auto r = runProcess({"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                         scanScript(outputPath)},
                        scanOptions(std::move(stopWhen)), &startError);
    if (!r) return std::unexpected(scanError(startError));
    // A stop is reported as such before the output is looked at, since half-written messages would
    // otherwise be given as the cause.
    if (r->stopped) return std::unexpected(scanError(processFailure(*r, kScanTimeout)));
    if (r->exitCode == 0) return {};
    std::string captured = std::string(trimASCII(r->out + r->err));
    // What the child printed says more than its exit status, which serves when it printed nothing.
    return std::unexpected(scanError(captured.empty() ? processFailure(*r, kScanTimeout) : captured));
}

#else

// The plain sentence of a scan failure.
static std::string scanFailureSentence(std::string_view detail) {
    if (programNotFound(detail))
        return "No scanner program is installed. Install SANE (the sane-utils package) and connect the scanner, or "
               "upload a scanned file instead.";
    if (detail.find("no SANE devices found") != std::string_view::npos)
        return "No scanner was found. Connect the scanner, switch it on and try again, or upload a scanned file "
               "instead.";
    return "The scanner could not capture the document. Check that the scanner is connected and switched on, then "
           "try again, or upload a scanned file instead.";
}

std::string printerListFailureForUser(std::string_view detail) {
    if (programNotFound(detail))
        return "No printing system is installed, so no printer can be listed. Install CUPS (the cups-client package) "
               "and add the printer, or enter the printer name by hand.";
    return "The printer list could not be read. Check that the printing service (CUPS) is running, or enter the "
           "printer name by hand.";
}

std::expected<std::vector<std::string>, std::string> listSystemPrinters() {
    // lpstat -e lists the destination names alone; older CUPS clients only
    // know -a, whose lines begin with the name.
    std::string startError;
    auto r = runProcess({"lpstat", "-e"}, withTimeout(kPrinterListTimeout), &startError);
    if (!r) return std::unexpected(startError);
    // Exit code 0 with no lines is a valid answer, an empty list; the fallback runs after a
    // failure alone.
    if (r->exitCode == 0) return nonEmptyLines(r->out);
    std::string firstFailure = processFailure(*r, kPrinterListTimeout);
    auto a = runProcess({"lpstat", "-a"}, withTimeout(kPrinterListTimeout));
    // When -a fails as well, the failure of -e is the one reported.
    if (!a || a->exitCode != 0) return std::unexpected(firstFailure);
    std::vector<std::string> names;
    // The line "Office accepting requests since ..." is cut to Office; a line without a blank is
    // kept whole.
    for (auto& line : nonEmptyLines(a->out)) names.push_back(line.substr(0, line.find_first_of(" \t")));
    return names;
}

std::string ocrMissingForUser() {
    return "Text could not be read from this image because Tesseract OCR is not installed on this computer. Install "
           "Tesseract OCR (the tesseract-ocr package) and upload the file again, or enter the details by hand.";
}

namespace {

std::optional<std::string> ocrProgram() { return findExecutable("tesseract"); }

}  // namespace

std::string runSystemOCR(const std::string& imagePath) {
    auto program = ocrProgram();
    if (!program) return "";
    // The found path is passed on, and because it holds a slash runProcess tests it without a
    // second PATH search. stdout as the output name makes tesseract print the text.
    auto r = runProcess({*program, imagePath, "stdout", "-l", "eng"}, ocrOptions());
    if (!r || r->exitCode != 0) return "";
    return std::string(trimASCII(r->out));
}

std::expected<void, std::string> acquireScan(const std::string& outputPath, std::function<bool()> stopWhen) {
    // scanimage writes the format we name; callers mostly ask for .jpg.
    std::string ext = utf8Path(fsPath(outputPath).extension());
    // The extension is lowered before it is compared, so A.PNG counts as .png; with none or an
    // unknown one the format stays jpeg.
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::string format = "jpeg";
    if (ext == ".png") format = "png";
    else if (ext == ".tif" || ext == ".tiff") format = "tiff";
    else if (ext == ".pnm" || ext == ".ppm") format = "pnm";

    std::string startError;
    auto r = runProcess({"scanimage", "--format=" + format, "--output-file", outputPath},
                        scanOptions(std::move(stopWhen)), &startError);
    if (!r) return std::unexpected(scanError(startError));
    if (r->stopped) return std::unexpected(scanError(processFailure(*r, kScanTimeout)));
    if (r->exitCode != 0) {
        std::string captured = std::string(trimASCII(r->out + r->err));
        return std::unexpected(scanError(captured.empty() ? processFailure(*r, kScanTimeout) : captured));
    }
    // Exit code 0 alone is not taken as success: a missing or empty file is a failure too. With
    // ec, file_size reports a missing file without throwing.
    std::error_code ec;
    auto size = std::filesystem::file_size(fsPath(outputPath), ec);
    if (ec || size == 0) return std::unexpected(scanError("no image was written"));
    return {};
}

#endif

// Uses the same search as runSystemOCR, so both agree on what counts as installed.
bool ocrInstalled() { return ocrProgram().has_value(); }

std::string_view scannerKind() {
#ifdef _WIN32
    return "Windows";
#else
    return "scanimage";
#endif
}

namespace {

// What the scanner itself said, past this program's own prefix: on one
// line and kept short. Nothing when the words are this program's own (an
// exit status, a time limit, no file written).
std::string scannerWords(std::string_view detail) {
    // Must stay the same text as in scanError, or the prefix would be shown to the user as the
    // scanner's words.
    constexpr std::string_view kPrefix = "scanner could not capture the document: ";
    if (detail.starts_with(kPrefix)) detail.remove_prefix(kPrefix.size());
    // These are openings that processFailure and acquireScan write; a change of wording there has
    // to be made here too.
    for (std::string_view own : {"exit status ", "signal: ", "timed out after ", "no image was written"})
        if (detail.starts_with(own)) return "";
    std::string out;
    for (char c : detail) {
        // A run of blanks becomes one space and leading ones vanish, as no space is added while
        // out is empty.
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    constexpr std::size_t kMost = 300;
    if (out.size() > kMost) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte one fills
        // positions 299 to 301, out[300] is such a byte, cut steps back to 299 and the whole
        // character goes.
        std::size_t cut = kMost;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.resize(cut);
        out += "...";
    }
    return out;
}

}  // namespace

std::string scanFailureForUser(std::string_view detail) {
    std::string sentence = scanFailureSentence(detail);
    // With no program to run there was no scanner message to quote.
    if (programNotFound(detail)) return sentence;
    const std::string words = scannerWords(detail);
    return words.empty() ? sentence : sentence + " The scanner said: " + words;
}

}  // namespace qmk::platform
