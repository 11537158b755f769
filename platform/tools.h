// The machine's printer list, OCR program and scanner. On Windows these are
// PowerShell (CIM printers, the WIA scan dialog) and tesseract; on Linux CUPS'
// lpstat, tesseract and SANE's scanimage. Every child runs with a time limit.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qmk::platform {

// Display names of the installed printers, or the process error.
std::expected<std::vector<std::string>, std::string> listSystemPrinters();

// English text recognised in an image file, trimmed; "" when tesseract is
// missing or fails.
std::string runSystemOCR(const std::string& imagePath);
// Whether runSystemOCR finds tesseract: without it every image reads as "",
// and the user is told why (ocrMissingForUser).
bool ocrInstalled();

// How this system scans, named for the scan dialog's words: "Windows" (the
// WIA dialog) or "scanimage" (SANE).
std::string_view scannerKind();

// Captures one page from a scanner into outputPath. The error reads
// "scanner could not capture the document: ...". A true `stopWhen` ends the
// scanner program: the one who asked has gone.
std::expected<void, std::string> acquireScan(const std::string& outputPath, std::function<bool()> stopWhen = {});

// What a user is told when the scanner or the printer list failed, in the
// system's own words: what is missing and what to install or connect. The
// detail the functions above return is for the log; a scan failure's
// message ends with the scanner's own words, when it gave any.
std::string scanFailureForUser(std::string_view detail);
std::string printerListFailureForUser(std::string_view detail);
// Why an image gave no text when tesseract is not installed, and what to
// install.
std::string ocrMissingForUser();

inline constexpr std::chrono::seconds kPrinterListTimeout{30};
inline constexpr std::chrono::seconds kOCRTimeout{120};
// The Windows dialog waits for a person at the desktop.
inline constexpr std::chrono::seconds kScanTimeout{600};

// Pieces shared by the bindings, kept here so they can be tested anywhere.

// Output lines with carriage returns removed, each trimmed, empty ones dropped.
std::vector<std::string> nonEmptyLines(std::string_view output);
// The text of a single-quoted PowerShell string: every quote mark PowerShell
// accepts (' and U+2018..U+201B) doubled.
std::string powerShellQuote(std::string_view text);
// The WIA script that saves one scanned page to path.
std::string scanScript(std::string_view path);
// "scanner could not capture the document: " + detail.
std::string scanError(std::string_view detail);

}  // namespace qmk::platform
