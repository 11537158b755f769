/*
 * Turns one scanner capture into a one-page A4 PDF and answers the request with its name and path.
 * The handler takes a scanner turn, has the platform write a JPEG, then passes that path to
 * createImagePDF. There each image is read, told apart by its first bytes, decoded to 8-bit RGB
 * and encoded again as JPEG, so pdfBytes can describe every page with the same image dictionary.
 * Sizes flow from the decoded pixels through fitOnA4 into each page's drawing. Errors travel back
 * as Result values; inside libjpeg they arrive by longjmp and are turned into a Result at the jump
 * point.
 */
#include "enterprise/scan.h"

// jpeglib.h needs FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/access.h"
#include "core/scan_turns.h"
#include "core/log.h"
#include "core/clock.h"
#include "core/store_file.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/tools.h"

namespace qmk {

namespace {

// In PDF points. The /MediaBox text in pdfBytes spells out the same 595 and 842, so a change of
// page size has to be made in both places.
constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;
constexpr int kJPEGQuality = 90;

// One page of the PDF being built.
struct ImgPage {
    // A complete JPEG file in RGB, embedded in the PDF byte for byte. Width and height must be
    // those of this JPEG, since they go into the image dictionary and also decide its placement.
    std::string jpeg;
    int width = 0, height = 0;
};

// Three bytes a pixel, rows top to bottom.
struct RGBImage {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
};

// libjpeg reports errors through a callback that must not return.
struct JPEGError {
    // Must stay the first member: libjpeg hands back only a pointer to this part, and jpegFail
    // casts it to the whole JPEGError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the message first, because the code at the jump point destroys the libjpeg object the
// text is made from. longjmp runs no destructors on its way, so a C++ object that owns memory has
// to exist before setjmp in the functions that use this.
void jpegFail(j_common_ptr c) {
    auto* e = reinterpret_cast<JPEGError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Replaces libjpeg's own emit_message, so warnings and trace messages are dropped and a decode
// ends early only through error_exit.
void jpegQuiet(j_common_ptr, int) {}

Result<RGBImage> decodeJPEG(const std::string& bytes) {
    RGBImage out;
    std::vector<unsigned char> row;  // made before the jump point, so a jump back frees it
    jpeg_decompress_struct d;
    JPEGError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return fail(std::string("jpeg: ") + err.message);
    }
    jpeg_create_decompress(&d);
    // The source reads straight from the string without a copy, so `bytes` has to stay unchanged
    // until decompression ends.
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&d, TRUE);
    // The header must be read before this test, and the output colour space set before
    // jpeg_start_decompress, which fixes output_components: 4 for CMYK, 3 for RGB. A YCCK file is
    // also asked for as CMYK, a conversion libjpeg does itself.
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    // libjpeg turns grey and YCbCr into RGB itself; CMYK it hands over as is.
    d.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d);
    const int channels = d.output_components;
    out.width = static_cast<int>(d.output_width);
    out.height = static_cast<int>(d.output_height);
    std::vector<unsigned char>& px = out.pixels;
    // The cast comes first so the product is formed in size_t rather than int. The pixels take 3
    // bytes each, while `row` takes `channels` bytes, as a CMYK line is longer than the RGB line
    // made from it.
    px.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    row.resize(static_cast<std::size_t>(out.width) * channels);
    // Adobe's CMYK JPEGs store the inks inverted.
    const bool inverted = d.saw_Adobe_marker;
    // One line is read per turn, so y stays in step with output_scanline and gives the line's
    // place in the result.
    for (std::size_t y = 0; d.output_scanline < d.output_height; ++y) {
        unsigned char* line = row.data();
        jpeg_read_scanlines(&d, &line, 1);
        unsigned char* dst = px.data() + y * out.width * 3;
        if (!cmyk) {
            std::memcpy(dst, line, static_cast<std::size_t>(out.width) * 3);
            continue;
        }
        for (int x = 0; x < out.width; ++x) {
            const unsigned char* p = line + x * 4;
            // Both branches bring the values to "255 means no ink", after which each colour is
            // dimmed by the black channel. An inverted cyan of 200 with black 128 gives 200 * 128
            // / 255 = 100; the same colour stored plainly is 55 and 127 and comes out as 100 too.
            const unsigned k = inverted ? p[3] : 255 - p[3];
            for (int i = 0; i < 3; ++i) {
                const unsigned c = inverted ? p[i] : 255 - p[i];
                dst[x * 3 + i] = static_cast<unsigned char>(c * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

Result<RGBImage> decodePNG(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // The simplified libpng API wants a zeroed struct with its version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("png: ") + image.message);
    // Grey, palette and 16-bit images come out as 8-bit RGB; transparent
    // parts are laid on white.
    image.format = PNG_FORMAT_RGB;
    RGBImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE depends on image.format, so the format has to be chosen before the buffer is
    // sized. The row stride of 0 passed below means tightly packed rows, the layout RGBImage
    // promises.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail("png: " + message);
    }
    return out;
}

// Expects tightly packed RGB rows, as both decoders make them. With a null buffer and size 0,
// jpeg_mem_dest lets libjpeg allocate the output with malloc, so this function copies it into a
// string and releases it with std::free.
Result<std::string> encodeJPEG(const RGBImage& img) {
    jpeg_compress_struct c;
    JPEGError err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return fail(std::string("jpeg: ") + err.message);
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(img.width);
    c.image_height = static_cast<JDIMENSION>(img.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set before; the quality comes after, since the
    // defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kJPEGQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        auto* row = const_cast<unsigned char*>(img.pixels.data() + static_cast<std::size_t>(c.next_scanline) * img.width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the last bytes and sets `size`; the buffer is complete only from here on.
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// Goes by the content's signature, so the file's extension plays no part. A JPEG is decoded and
// encoded again too, which turns grey or CMYK input into the RGB that pdfBytes declares.
Result<ImgPage> readPage(const std::string& path) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    if (!in) return fail("open " + path + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("read " + path + ": " + std::strerror(errno));
    Result<RGBImage> image;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0)
        image = decodeJPEG(bytes);
    else if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        image = decodePNG(bytes);
    else
        return fail("image: unknown format");
    if (!image) return std::unexpected(image.error());
    // Keeps zero sizes away from fitOnA4, which divides by them.
    if (image->width <= 0 || image->height <= 0) return fail("image: no pixels");
    auto jpeg = encodeJPEG(*image);
    if (!jpeg) return std::unexpected(jpeg.error());
    return ImgPage{std::move(*jpeg), image->width, image->height};
}

// Objects 1 and 2 are the catalog and the page tree; page k, counted from 0, owns 3k+3 (page),
// 3k+4 (image) and 3k+5 (drawing). Two pages therefore give Kids "3 0 R 6 0 R" and objects 1 to 8.
std::string pdfBytes(const std::vector<ImgPage>& pages) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Notes the offset before writing the object. The cross-reference table lists offsets in call
    // order, so objects must be written in number order without a gap.
    auto object = [&](std::size_t number, std::string_view body) {
        offsets.push_back(out.size());
        out += std::to_string(number) + " 0 obj\n";
        out += body;
        out += "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t k = 0; k < pages.size(); ++k) kids += (k ? " " : "") + std::to_string(3 * k + 3) + " 0 R";
    object(2, "<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [" + kids + "] >>");
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const ImgPage& p = pages[k];
        const std::size_t page = 3 * k + 3;
        object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " +
                         std::to_string(page + 1) + " 0 R >> >> /Contents " + std::to_string(page + 2) + " 0 R >>");
        // /Length counts the JPEG bytes alone, not the line break before "endstream".
        object(page + 1, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
                             std::to_string(p.height) +
                             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                             std::to_string(p.jpeg.size()) + " >>\nstream\n" + p.jpeg + "\nendstream");
        const std::string content = placementContent(fitOnA4(p.width, p.height));
        object(page + 2, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const std::size_t xref = out.size();
    // One more than the objects written, for the free entry 0: a single page has 5 objects and a
    // count of 6.
    const std::size_t count = offsets.size() + 1;
    out += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, which is why the offset is padded to 10 digits and a
    // blank stands before the line break. Object 1 follows the 9-byte header, so its entry begins
    // 0000000009.
    for (std::size_t offset : offsets) out += zeroPad(static_cast<std::int64_t>(offset), 10) + " 00000 n \n";
    out += "trailer\n<< /Size " + std::to_string(count) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF";
    return out;
}

struct ScanReply {
    std::string fileName, message, scanPath;
};

template <class V>
void describe(V& v, json::RecordOf<ScanReply> auto& r) {
    v("fileName", r.fileName);
    v("message", r.message);
    v("scanPath", r.scanPath);
}

}  // namespace

// Fits the width first and falls back to the height when the page would overflow. 1190 × 842 gets
// scale 0.5, so 595 × 421 at x 0, y 210.5; 595 × 1684 overflows at scale 1, gets 0.5 and becomes
// 297.5 × 842 at x 148.75, y 0. Both arguments must be above 0.
ImagePlacement fitOnA4(int width, int height) {
    const double w = width, h = height;
    double s = kPageWidth / w;
    if (s * h > kPageHeight) s = kPageHeight / h;
    return ImagePlacement{w * s, h * s, (kPageWidth - w * s) / 2, (kPageHeight - h * s) / 2};
}

// A PDF image fills a unit square, so the matrix scales it to the wanted size and moves its lower
// left corner to x, y. The name /Im0 must match the page's resources in pdfBytes.
std::string placementContent(const ImagePlacement& p) {
    return "q " + formatFixed(p.width, 2) + " 0 0 " + formatFixed(p.height, 2) + " " + formatFixed(p.x, 2) + " " +
           formatFixed(p.y, 2) + " cm /Im0 Do Q";
}

Result<void> createImagePDF(const std::vector<std::string>& images, const std::string& outputPath) {
    if (images.empty()) return fail("no images");
    std::vector<ImgPage> pages;
    // Only the encoded JPEGs gather here; a page's raw pixels are released when readPage returns,
    // so long lists don't hold all decoded images at once.
    for (const std::string& path : images) {
        auto page = readPage(path);
        if (!page) return std::unexpected(page.error());
        pages.push_back(std::move(*page));
    }
    // Mode 0600, through a temporary file: a PDF is there whole or not at all.
    return writeFileDurably(outputPath, pdfBytes(pages));
}

// Works by character, not by byte: "a/b é" becomes "a_b__", with one "_" for the two-byte "é".
// Since slashes and dots are replaced too, the result stays a single part of a file name.
std::string scanKind(std::string_view kind) {
    if (kind.empty()) return "document";
    std::string out;
    for (std::size_t i = 0; i < kind.size();) {
        const DecodedRune r = decodeRune(kind, i);
        const char32_t c = r.rune;
        const bool keep = r.valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                      c == '-' || c == '_');
        out += keep ? static_cast<char>(c) : '_';
        i += r.size;
    }
    return out;
}

void handleEnterpriseScan(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::string folder = m.folder("scanner_sessions");
    std::error_code ec;
    std::filesystem::create_directories(platform::fsPath(folder), ec);  // else the capture says what is wrong
    // Held in a local until the handler returns, so the turn spans both the capture and the PDF.
    auto turn = scannerTurns().take(user.id);
    if (!turn) return http::writeError(res, 409, kScanStillRunning);
    const auto ns = unixNanos();
    // The JPEG and the PDF share this stem and differ only in extension; the time in nanoseconds
    // keeps scans of the same kind apart.
    const std::string stem = folder + "/scan_" + scanKind(req.query("kind")) + "_" + std::to_string(ns);
    // The callback lets the capture ask whether the client has left. On failure the same question
    // is put again, to answer a stopped scan with 410 and a failed one with 400.
    if (auto scanned = platform::acquireScan(stem + ".jpg", [&req] { return req.gone(); }); !scanned) {
        logLine("scan: " + scanned.error());
        if (req.gone()) return http::writeError(res, 410, kScanStopped);
        return http::writeError(res, 400, platform::scanFailureForUser(scanned.error()));
    }
    const std::string pdf = stem + ".pdf";
    // When this fails, the captured JPEG is left in the folder; nothing here removes it.
    if (auto made = createImagePDF({stem + ".jpg"}, pdf); !made)
        return http::writeError(res, 500, "Scan captured but PDF creation failed: " + made.error().message);
    http::writeJSON(res, 200,
                    ScanReply{platform::utf8Path(platform::fsPath(pdf).filename()),
                              "One page scanned. Use the upload form to attach it, or scan additional pages from "
                              "the scanner workflow.",
                              pdf});
}

}  // namespace qmk
