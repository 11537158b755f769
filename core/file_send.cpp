/*
 * Sends a stored file as a reply, whole or one byte range of it, and answers the conditions a
 * browser puts on the request. sendFolderFile picks the path and calls sendFile, which opens the
 * file, sets the headers, settles If-Modified-Since and then Range with If-Range, and last hands
 * the library a provider that reads the file piece by piece. Dates are compared in whole seconds
 * since 1970, with 0 for a time that could not be read. The order matters: a 304 goes out before
 * the range is looked at, and If-Range may cancel a range before it can become a 416.
 */
#include "core/file_send.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.h"
#include "platform/files.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

struct InertType {
    std::string_view extension;
    std::string_view type;
};

// Types shown inline when the caller sets no disposition of its own; a name with another extension
// goes out as an octet-stream attachment. Extensions are in lower case with their dot, as
// inertContentType compares them.
constexpr InertType kInertTypes[] = {
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
};

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Mon, 02 Jan 2006 15:04:05 GMT", from seconds since 1970.
std::string httpDate(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, which becomes second 86399 of day -1.
    if (rest < 0) rest += 86400, --days;
    CivilDate d = civilFromDays(days);
    // days % 7 lies between -6 and 6, so adding 11 keeps the sum positive: day 0 gives 11 % 7 = 4,
    // Thu, and day -1 gives 10 % 7 = 3, Wed.
    int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekdays[weekday], d.day,
                  kMonths[d.month - 1], d.year, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return buf;
}

// Takes digits alone, with no sign or space. There is no overflow check: parseHTTPDate passes at
// most four characters.
std::optional<int> digits(std::string_view s) {
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return s.empty() ? std::nullopt : std::optional<int>(v);
}

// The date form browsers send back (the one httpDate writes); other forms are
// not a date here, and a condition with no date is not applied.
std::optional<std::int64_t> parseHTTPDate(std::string_view s) {
    // The length is tested first, so the fixed positions after it are in range. The weekday's name
    // is not checked.
    if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT" || s[7] != ' ' || s[11] != ' ' ||
        s[16] != ' ' || s[19] != ':' || s[22] != ':')
        return std::nullopt;
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (s.substr(8, 3) == kMonths[m]) month = m + 1;
    auto day = digits(s.substr(5, 2)), year = digits(s.substr(12, 4)), hour = digits(s.substr(17, 2)),
         minute = digits(s.substr(20, 2)), second = digits(s.substr(23, 2));
    // The missing parts are ruled out before the values are read, and the month before daysInMonth
    // is asked. Second 60, a leap second, is accepted and counts as the first second of the next
    // minute.
    if (!month || !day || !year || !hour || !minute || !second || *day < 1 || *day > daysInMonth(*year, month) ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return daysFromCivil(*year, month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

struct ByteRange {
    std::uint64_t start = 0, length = 0;
};

// Whole leads to a 200, Part to a 206 and Unsatisfiable to a 416. parseRange fills its `out` for
// Part alone, so the caller's starting range stands otherwise.
enum class RangeAsk { Whole, Part, Unsatisfiable };

// One "bytes=" range of a file of `size` bytes. A header that is not a single
// well-formed range is passed over and the whole file sent.
RangeAsk parseRange(std::string_view header, std::uint64_t size, ByteRange& out) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit)) return RangeAsk::Whole;
    std::string_view asked = trimSpace(header.substr(kUnit.size()));
    if (asked.find(',') != std::string_view::npos) return RangeAsk::Whole;
    auto dash = asked.find('-');
    if (dash == std::string_view::npos) return RangeAsk::Whole;
    std::string_view first = trimSpace(asked.substr(0, dash)), last = trimSpace(asked.substr(dash + 1));
    auto number = [](std::string_view t) -> std::optional<std::uint64_t> {
        // Eighteen digits fit in 64 bits with room to spare, so the sum below cannot overflow; a
        // longer number makes the header count as malformed.
        if (t.empty() || t.size() > 18) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return v;
    };
    if (first.empty()) {  // the last N bytes
        auto n = number(last);
        if (!n) return RangeAsk::Whole;
        if (*n == 0 || size == 0) return RangeAsk::Unsatisfiable;
        // "bytes=-500" of a 1000-byte file gives start 500 and length 500; of a 200-byte file,
        // start 0 and length 200.
        out.length = std::min(*n, size);
        out.start = size - out.length;
        return RangeAsk::Part;
    }
    auto start = number(first);
    if (!start) return RangeAsk::Whole;
    // An empty file would make size - 1 wrap round; its end of 0 is not used, as the test of the
    // start below turns it away.
    std::uint64_t end = size == 0 ? 0 : size - 1;
    if (!last.empty()) {
        auto e = number(last);
        // An end before the start is malformed, so "bytes=5-3" gets the whole file, not a 416.
        if (!e || *e < *start) return RangeAsk::Whole;
        end = std::min(end, *e);
    }
    // Must come before the length is worked out, or end - start could wrap below zero.
    // "bytes=200-4999" of 1000 bytes has its end cut to 999 and gives length 800.
    if (*start >= size) return RangeAsk::Unsatisfiable;
    out.start = *start;
    out.length = end - *start + 1;
    return RangeAsk::Part;
}

void putHeader(http::Response& res, const char* name, const std::string& value) {
    // The library's set_header adds a line beside one already there, so the old value is taken out
    // first.
    res.headers.erase(name);
    res.set_header(name, value);
}

// What the content provider needs between calls. It is held by a shared_ptr because the provider
// is kept in a std::function, which must be copyable, and a stream is not.
struct OpenFile {
    std::ifstream in;
    std::uint64_t start = 0;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
};

}  // namespace

// Builds two spellings of the name: a quoted ASCII one, and a percent-encoded UTF-8 one that is
// added when the first had to replace something. "é.pdf" gives filename="_.pdf";
// filename*=UTF-8''%C3%A9.pdf.
std::string contentDisposition(std::string_view kind, std::string_view name) {
    std::string quoted, encoded;
    bool ascii = true;
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < name.size();) {
        const DecodedRune r = decodeRune(name, i);
        const std::string_view bytes = name.substr(i, r.size);
        i += r.size;
        // Control characters would bend the header or the saved name.
        if (r.valid && (r.rune < 0x20 || r.rune == 0x7F)) continue;
        if (!r.valid || r.rune >= 0x80) {
            ascii = false;
            quoted.push_back('_');  // one for each character the fallback cannot hold
        } else {
            // Inside a quoted string a bare quote would end the name and a backslash would escape
            // the next character.
            if (r.rune == '"' || r.rune == '\\') quoted.push_back('\\');
            quoted.push_back(static_cast<char>(r.rune));
        }
        for (unsigned char c : bytes) {
            // The characters that filename* may hold as they are; the rest go byte by byte, so a
            // space becomes %20.
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
                encoded.push_back(static_cast<char>(c));
            } else {
                encoded.push_back('%');
                encoded.push_back(kHex[c >> 4]);
                encoded.push_back(kHex[c & 15]);
            }
        }
    }
    std::string out = std::string(kind) + "; filename=\"" + quoted + "\"";
    if (ascii) return out;
    return out + "; filename*=UTF-8''" + encoded;
}

// Goes by the last dot, in any letter case: "scan.old.PDF" is a PDF. An empty result means the
// type is not in the table.
std::string_view inertContentType(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "";
    const std::string ext = toLowerASCII(name.substr(dot));
    for (const InertType& t : kInertTypes)
        if (t.extension == ext) return t.type;
    return "";
}

// False means there is nothing to send, and each such return comes before `res` is touched, so the
// caller can write its own error. True means the reply is complete, be it a 200, 206, 304 or 416.
bool sendFile(const http::Request& req, http::Response& res, const std::string& path, const FileSendOptions& options) {
    std::error_code ec;
    // A link could lead anywhere; only files that really are in the folder go out.
    if (fs::symlink_status(platform::fsPath(path), ec).type() != fs::file_type::regular) return false;
    auto file = std::make_shared<OpenFile>();
    file->in.open(platform::fsPath(path), std::ios::binary);
    if (!file->in) return false;
    file->in.seekg(0, std::ios::end);
    const auto end = file->in.tellg();
    if (end < 0) return false;
    const auto size = static_cast<std::uint64_t>(end);
    const auto written = fs::last_write_time(platform::fsPath(path), ec);
    // Cut to whole seconds because HTTP dates carry no fractions; otherwise a file would look
    // newer than the date it was sent with.
    const std::int64_t modified =
        ec ? 0
           : std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::file_clock::to_sys(written).time_since_epoch())
                 .count();

    const std::string name = options.name.empty() ? platform::utf8Path(platform::fsPath(path).filename()) : options.name;
    const std::string_view inert = inertContentType(name);
    const std::string type = inert.empty() ? "application/octet-stream" : std::string(inert);
    // Stored files may open inside the browser: nosniff holds it to the type given here, and
    // sandbox keeps scripts in the file from running.
    putHeader(res, "X-Content-Type-Options", "nosniff");
    putHeader(res, "Content-Security-Policy", "sandbox");
    if (!options.disposition.empty())
        putHeader(res, "Content-Disposition", options.disposition);
    else
        putHeader(res, "Content-Disposition", contentDisposition(inert.empty() ? "attachment" : "inline", name));
    const bool dated = options.lastModified && modified > 0;
    if (dated) putHeader(res, "Last-Modified", httpDate(modified));
    putHeader(res, "Accept-Ranges", "bytes");

    const bool readMethod = req.method() == "GET" || req.method() == "HEAD";
    if (dated && readMethod && req.hasHeader("If-Modified-Since")) {
        auto since = parseHTTPDate(req.header("If-Modified-Since"));
        // No later than the browser's copy, so the headers go out without a body.
        if (since && modified <= *since) {
            res.status = 304;
            return true;
        }
    }

    ByteRange range{0, size};
    RangeAsk ask = req.hasHeader("Range") ? parseRange(req.header("Range"), size, range) : RangeAsk::Whole;
    if (ask != RangeAsk::Whole && req.hasHeader("If-Range")) {
        // A range of a file that has changed since would splice two versions.
        auto at = parseHTTPDate(req.header("If-Range"));
        // The date must match exactly. An entity tag is not a date here, so it too gets the whole
        // file.
        if (!dated || !at || *at != modified) ask = RangeAsk::Whole, range = ByteRange{0, size};
    }
    if (ask == RangeAsk::Unsatisfiable) {
        res.status = 416;
        putHeader(res, "Content-Range", "bytes */" + std::to_string(size));
        res.set_content("invalid range: failed to overlap\n", "text/plain; charset=utf-8");
        return true;
    }
    res.status = 200;
    if (ask == RangeAsk::Part) {
        res.status = 206;
        // The last position is inclusive: start 200 and length 800 of 1000 bytes reads "bytes
        // 200-999/1000".
        putHeader(res, "Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                            std::to_string(range.start + range.length - 1) + "/" +
                                            std::to_string(size));
    }
    // Reached by an empty file alone, since a Part holds at least one byte.
    if (range.length == 0) {
        // The library sends an empty provider's reply with no length at all.
        res.set_content("", type);
        return true;
    }
    file->start = range.start;
    // The library calls this until the whole length is sent, each time with the offset reached so
    // far. One call sends at most a buffer's worth, so a large file is not held in memory; the
    // captured pointer keeps the file open until the provider is dropped.
    res.set_content_provider(static_cast<std::size_t>(range.length), type,
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::ifstream& in = file->in;
                                 // A short read leaves the stream in a failed state, in which
                                 // seekg would do nothing.
                                 in.clear();
                                 // The offset counts from the start of the body, not of the file:
                                 // with a range from 200, offset 65536 is read at 65736.
                                 in.seekg(static_cast<std::streamoff>(file->start + offset));
                                 const std::size_t n = std::min(length, file->buffer.size());
                                 in.read(file->buffer.data(), static_cast<std::streamsize>(n));
                                 const auto got = static_cast<std::size_t>(in.gcount());
                                 // A file cut short while it is sent ends the reply early.
                                 if (got == 0) return false;
                                 return sink.write(file->buffer.data(), got);
                             });
    return true;
}

// A name that cannot be a file gets the general not-found reply; one that sendFile turns down gets
// a 404 with the stored-file message.
void sendFolderFile(const http::Request& req, http::Response& res, const std::string& folder, std::string_view name,
                    const FileSendOptions& options) {
    const std::string base = lastPathElement(name);
    // Joined as text: a path type would let a name with a drive ("C:x") replace the folder on Windows.
    if (base.empty() || base == "." || base == "..") return http::writeNotFound(res);
    if (!sendFile(req, res, folder + "/" + base, options)) http::writeError(res, 404, kStoredFileMissing);
}

}  // namespace qmk
