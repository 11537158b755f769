// The readers with their memory limits as parameters, so tests can reach the
// limits with small files. Everyone else calls the functions of readers.h.
#pragma once
#include "readers/readers.h"

namespace qmk::detail {

struct XLSXLimits {
    std::size_t partBytes = kXLSXMaxPartBytes;
    std::size_t outputBytes = kXLSXMaxOutputBytes;
    std::size_t chunkBytes = 1 << 20;  // inflated at a time from a large part
    zipread::InflateBudget* budget = nullptr;  // none: one of the workbook's own
    bool showDates = false;                    // readXLSXAsShown's date cells
};
std::expected<Workbook, std::string> readXLSX(std::string_view data, const XLSXLimits& limits);

struct PDFLimits {
    std::size_t streamBytes = kPDFMaxStreamBytes;
    std::size_t totalBytes = kPDFMaxInflatedBytes;
    std::size_t textBytes = kPDFMaxTextBytes;
};
std::string extractPDFText(std::string_view pdf, const PDFLimits& limits);
int countPDFPages(std::string_view pdf);

}  // namespace qmk::detail
