// Scan to PDF: one page from the scanner into scanner_sessions, and the
// small PDF 1.4 writer that puts images on A4 pages.
#pragma once

#include <string>
#include <vector>

#include "core/auth.h"
#include "core/error.h"
#include "core/http.h"
#include "enterprise/store.h"

namespace qmk {

// Where an image of w × h pixels is drawn on an A4 portrait page (595 × 842
// points): as large as fits with its aspect ratio kept, centred.
struct ImagePlacement {
    double width, height, x, y;
};
ImagePlacement fitOnA4(int width, int height);

// The page's drawing: "q <w> 0 0 <h> <x> <y> cm /Im0 Do Q", two decimals.
std::string placementContent(const ImagePlacement& p);

// One page per image, in order, each image decoded by its content (JPEG or
// PNG), turned into 8-bit RGB (grey, palette, 16-bit and CMYK converted,
// transparency laid on white) and written as JPEG at quality 90. Every
// image is read before anything is written; the file gets mode 0600.
Result<void> createImagePDF(const std::vector<std::string>& images, const std::string& outputPath);

// The kind as it goes into the scan's file names: letters, digits, "-" and
// "_" kept, every other character "_"; "document" when empty.
std::string scanKind(std::string_view kind);

// POST /api/enterprise/scan?kind=
void handleEnterpriseScan(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
