// Pieces of the PDF reader below its entry points: stream data decoded
// within the file's budget, and fonts that turn shown bytes into characters
// and advances. Built on qpdf's objects; everything here may throw a qpdf
// exception, which the entry points catch.
#pragma once
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qmk::pdf {

// What may still be inflated for one file; every decoded stream is charged.
struct Budget {
    std::size_t streamBytes;  // one stream
    std::size_t left;         // the rest of the file
};

// The decoded data of a stream, cut at the budget; what decoded before an
// error is kept. Nothing for a stream that is not one.
std::string decodeStream(QPDFObjectHandle stream, Budget& budget);

// One shown character: its text (UTF-8; "" for a code mapped to nothing,
// U+FFFD for one that cannot be mapped), its advance in thousandths of the
// font size, and whether it is the single-byte code 32, which word spacing
// widens.
struct Glyph {
    std::string_view text;
    double width;
    bool wordSpace;
};

class Font {
public:
    // Splits shown bytes into codes and calls `each` with every glyph.
    template <class F>
    void show(std::string_view bytes, F&& each) const {
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t n = codeLength(bytes.substr(i));
            std::uint32_t code = 0;
            for (std::size_t k = 0; k < n; ++k) code = code << 8 | static_cast<unsigned char>(bytes[i + k]);
            each(Glyph{text(code, n), width(code), n == 1 && code == 32});
            i += n;
        }
    }

    struct Range {
        std::uint32_t lo, hi;
        int bytes;
    };
    struct WidthRange {
        std::uint32_t lo, hi;
        double width;
    };
    struct TextRange {
        std::uint32_t lo, hi;
        std::u16string first;  // the text of lo; later codes add to its last unit
    };

    bool composite = false;
    std::vector<Range> codespace;  // code lengths; empty: one byte, two for a composite font
    std::unordered_map<std::uint32_t, std::string> toUnicode;
    std::vector<TextRange> toUnicodeRanges;
    std::vector<std::string> simple;  // 256 entries for a simple font without a map entry
    bool ucs2Codes = false;           // a composite font whose codes are UCS-2
    std::vector<WidthRange> widths;   // sorted by lo
    double defaultWidth = 1000;

private:
    std::size_t codeLength(std::string_view rest) const;
    std::string_view text(std::uint32_t code, std::size_t length) const;
    double width(std::uint32_t code) const;
    mutable std::string scratch_;
};

// The font of a /Font resource; never null (an unusable font maps nothing).
std::shared_ptr<Font> loadFont(QPDFObjectHandle font, Budget& budget);

// UTF-8 of a code point.
void appendUTF8(std::string& out, std::uint32_t cp);

// A PDF text string (UTF-16BE after its byte order mark, else
// PDFDocEncoding) as UTF-8.
std::string textString(std::string_view bytes);

}  // namespace qmk::pdf
