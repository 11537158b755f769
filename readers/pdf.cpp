// Text scraped from a PDF's bytes for pattern matching: the strings of its
// streams after ASCII85 and zlib decoding, with no font mapping. The patterns
// run over raw bytes, so they are compiled as Latin-1 (every byte one
// character); as UTF-8 they would miss compressed data.
#include <re2/re2.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>

#include "core/text.h"
#include "platform/files.h"
#include "readers/limits.h"
#include "readers/readers.h"

namespace qmk {

namespace {

RE2::Options latin1() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    // The dictionary's counted repetition makes a large automaton; give the
    // DFA room so a big file does not fall back to the slow matcher.
    o.set_max_mem(64 << 20);
    return o;
}

const RE2& streamPattern() {
    static const RE2 re(R"((?s)(<<.{0,1000}?>>)[\r\n]+stream\r?\n(.*?)[\r\n]*endstream)", latin1());
    return re;
}

const RE2& hexShownPattern() {
    static const RE2 re(R"re((?m)<([0-9A-Fa-f]{4,})>[[:space:]]*(?:Tj|TJ|'|"))re", latin1());
    return re;
}

const RE2& pagePattern() {
    static const RE2 re(R"(/Type\s*/Page\b)", latin1());
    return re;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII85 into a buffer of `room` bytes, stopping quietly when it is full.
// nullopt when the data holds a byte that is not ASCII85.
std::optional<std::string> ascii85Decode(std::string_view src, std::size_t room) {
    std::string out;
    out.reserve(room);
    std::uint32_t v = 0;
    int nb = 0;
    for (unsigned char b : src) {
        if (room - out.size() < 4) return out;
        if (b <= ' ') continue;
        if (b == 'z' && nb == 0) {
            nb = 5;
            v = 0;
        } else if (b >= '!' && b <= 'u') {
            v = v * 85 + (b - '!');
            ++nb;
        } else {
            return std::nullopt;
        }
        if (nb == 5) {
            out.push_back(static_cast<char>(v >> 24));
            out.push_back(static_cast<char>(v >> 16));
            out.push_back(static_cast<char>(v >> 8));
            out.push_back(static_cast<char>(v));
            nb = 0;
            v = 0;
        }
    }
    if (nb == 1) return std::nullopt;
    if (nb > 1) {
        for (int i = nb; i < 5; ++i) v = v * 85 + 84;
        for (int i = 0; i < nb - 1 && out.size() < room; ++i) {
            out.push_back(static_cast<char>(v >> 24));
            v <<= 8;
        }
    }
    return out;
}

bool zlibHeader(std::string_view d) {
    if (d.size() < 2) return false;
    auto cmf = static_cast<unsigned char>(d[0]), flg = static_cast<unsigned char>(d[1]);
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7) return false;
    if ((cmf * 256 + flg) % 31 != 0) return false;
    return (flg & 0x20) == 0;  // a preset dictionary cannot be had
}

// Inflates a zlib stream, keeping what came out before an error or the cap.
std::string inflateZlib(std::string_view d, std::size_t cap) {
    std::string out;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.data()));
    zs.avail_in = static_cast<uInt>(d.size());
    char buf[1 << 16];
    while (out.size() < cap) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = static_cast<uInt>(std::min(sizeof buf, cap - out.size()));
        int rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, reinterpret_cast<char*>(zs.next_out) - buf);
        if (rc != Z_OK) break;
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    inflateEnd(&zs);
    return out;
}

bool fileExtensionIs(const std::string& path, std::string_view ext) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return equalFoldASCII(std::string_view(path).substr(dot), ext);
}

}  // namespace

std::vector<std::string> pdfStrings(std::string_view data) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = data.size();
    while (i < n) {
        if (data[i] != '(') {
            const void* p = std::memchr(data.data() + i, '(', n - i);
            if (!p) break;
            i = static_cast<const char*>(p) - data.data();
        }
        ++i;
        int depth = 1;
        std::string s;
        while (i < n) {
            char c = data[i];
            if (c == '\\') {
                if (i + 1 >= n) {
                    s.push_back(c);
                    ++i;
                    break;
                }
                char e = data[i + 1];
                s.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
                i += 2;
                continue;
            }
            ++i;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) break;
            }
            s.push_back(c);
        }
        std::string_view t = trimSpace(s);
        if (t.size() >= 2) out.emplace_back(t);
    }
    return out;
}

std::expected<std::string, std::string> hexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::unexpected(std::string("invalid hex text"));
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::unexpected(std::string("invalid hex digit"));
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::vector<std::string> pdfHexStrings(std::string_view data) {
    std::vector<std::string> out;
    re2::StringPiece input(data.data(), data.size());
    re2::StringPiece digits;
    while (RE2::FindAndConsume(&input, hexShownPattern(), &digits)) {
        std::string hex(digits.data(), digits.size());
        if (hex.size() % 2 != 0) hex.push_back('0');
        auto bytes = hexDecode(hex);
        if (!bytes) continue;
        std::string_view t = trimSpace(*bytes);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

std::string extractPDFText(std::string_view pdf) { return detail::extractPDFText(pdf, {}); }

std::string detail::extractPDFText(std::string_view pdf, const PDFLimits& limits) {
    std::string text;
    std::size_t inflatedLeft = limits.totalBytes;
    re2::StringPiece input(pdf.data(), pdf.size());
    re2::StringPiece dict, body;
    while (RE2::FindAndConsume(&input, streamPattern(), &dict, &body)) {
        std::string_view dictText(dict.data(), dict.size());
        std::string data(body.data(), body.size());
        if (dictText.find("ASCII85Decode") != std::string_view::npos ||
            dictText.find("/A85") != std::string_view::npos) {
            std::string_view trimmed = trimSpace(data);
            if (trimmed.ends_with("~>")) trimmed.remove_suffix(2);
            if (auto decoded = ascii85Decode(trimmed, trimmed.size() * 4 / 5 + 16)) data = std::move(*decoded);
        }
        if (zlibHeader(data)) {
            // Past the file's inflate budget the rest of the file is left alone.
            if (inflatedLeft == 0) break;
            data = inflateZlib(data, std::min(limits.streamBytes, inflatedLeft));
            inflatedLeft -= data.size();
        }
        for (auto& s : pdfStrings(data)) text.append(s).push_back('\n');
        for (auto& s : pdfHexStrings(data)) text.append(s).push_back('\n');
    }
    if (text.empty())
        for (auto& s : pdfStrings(pdf)) text.append(s).push_back('\n');
    return text;
}

namespace {

// The whole of a regular file, or nothing. A folder, a file that cannot be
// read or one that shrinks while it is read is a failure, never an
// exception: the stream library throws from a read error of a folder.
std::optional<std::string> readRegularFile(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = platform::fsPath(path);
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return std::nullopt;
    try {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad() || data.size() < size) return std::nullopt;
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

int countPDFPages(const std::string& path) {
    if (!fileExtensionIs(path, ".pdf")) return 0;
    auto data = readRegularFile(path);
    if (!data) return 0;
    int count = 0;
    re2::StringPiece input(*data);
    while (RE2::FindAndConsume(&input, pagePattern())) ++count;
    return count;
}

}  // namespace qmk
