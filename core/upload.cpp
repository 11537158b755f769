/*
 * Reads multipart forms part by part and keeps each file part in memory, in a spool file, with a
 * caller's sink, or as a range of a body already on disk. receiveMultipart drives this: its onPart
 * and onData callbacks are fed by the request's own reader or by scanBodyFile, and share the
 * current part, the open file and the failure. receiveToTempFile builds on it to hand out the one
 * part named "file" as a TempUpload, which owns its temporary file unless the bytes lie in the
 * body. mapPart and placePart then work on parts kept on disk.
 */
#include "core/upload.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/text.h"
#include "platform/files.h"

namespace qmk {

namespace {
// Shared by receiveMultipart and spoolTempFile through spoolPath, so their names stay apart even
// in the same folder. It is atomic because the number alone separates uploads running at once in
// one process.
std::atomic<std::uint64_t> spoolCounter{0};

// For example "<folder>/upload-4711-0", then "-1": fetch_add returns the old value, so no two
// calls in a process get the same number, and the process id separates processes sharing a folder.
std::string spoolPath(const std::string& folder) {
    return folder + "/upload-" + std::to_string(platform::processId()) + "-" + std::to_string(spoolCounter.fetch_add(1));
}
}  // namespace

namespace {

// 1 MiB: the step in which scanBodyFile reads, the bound on a header line that has no end yet, and
// the largest copy buffer in placePart.
constexpr std::size_t kWindowBytes = 1u << 20;

bool startsWithFold(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalFoldASCII(s.substr(0, prefix.size()), prefix);
}

std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool onlySpace(std::string_view s) { return skipSpace(s).empty(); }

// `; filename*=<no spaces>` and nothing but spaces after it, or just spaces.
bool extendedNameTail(std::string_view s) {
    // True for the bare end of the line too, so callers can use this one test for "nothing more of
    // interest follows".
    if (onlySpace(s)) return true;
    if (!s.starts_with(';')) return false;
    s = skipSpace(s.substr(1));
    if (!startsWithFold(s, "filename*=")) return false;
    // The value is only stepped over, never stored: a part that has just filename*= gets no file
    // name from it.
    s.remove_prefix(10);
    const std::size_t end = s.find_first_of(" \t");
    // A blank straight after the equals sign means there is no value, and the tail does not match.
    if (end == 0) return false;
    return end == std::string_view::npos || onlySpace(s.substr(end));
}

// The text between a quote and the first later quote after which `tail`
// holds, as a lazy match would take it.
std::optional<std::pair<std::string_view, std::string_view>> quotedThen(std::string_view s, auto&& tail) {
    // A quote inside the value does not end it unless the rest fits. In name="a"b"; filename="c"
    // the quote after a is followed by b, which no tail accepts, so the search goes on and the
    // name becomes a"b.
    for (std::size_t q = s.find('"'); q != std::string_view::npos; q = s.find('"', q + 1))
        if (tail(s.substr(q + 1))) return std::pair{s.substr(0, q), s.substr(q + 1)};
    return std::nullopt;
}

// Reads `Content-Disposition: form-data; name="..."[; filename="..."][; filename*=...]`
// as the HTTP library's own parser does.
void readDisposition(std::string_view line, httplib::MultipartFormData& part) {
    constexpr std::string_view kName = "Content-Disposition:";
    // A line that does not match leaves `part` as it was. With no file name set, receiveMultipart
    // treats such a part as a text field.
    if (!startsWithFold(line, kName)) return;
    std::string_view s = skipSpace(line.substr(kName.size()));
    if (!startsWithFold(s, "form-data;")) return;
    s = skipSpace(s.substr(10));
    if (!startsWithFold(s, "name=\"")) return;
    s.remove_prefix(6);
    // Gives the file name when the rest is `; filename="..."` with an acceptable tail. It serves
    // twice: first as a test of where the field name ends, then to fetch the value.
    auto withFileName = [](std::string_view rest) {
        if (!rest.starts_with(';')) return std::optional<std::string_view>();
        rest = skipSpace(rest.substr(1));
        if (!startsWithFold(rest, "filename=\"")) return std::optional<std::string_view>();
        rest.remove_prefix(10);
        auto name = quotedThen(rest, extendedNameTail);
        return name ? std::optional(name->first) : std::nullopt;
    };
    auto name = quotedThen(s, [&](std::string_view rest) { return extendedNameTail(rest) || withFileName(rest); });
    if (!name) return;
    part.name = std::string(name->first);
    // The tail test is repeated because quotedThen reports only where the name ended, not which of
    // the two forms matched.
    if (auto fileName = extendedNameTail(name->second) ? std::nullopt : withFileName(name->second))
        part.filename = std::string(*fileName);
}

std::optional<std::string> boundaryOf(const std::string& contentType) {
    // The value runs to the next semicolon, then loses outer white space and one pair of quotes:
    // `boundary="abc"; charset=x` gives abc. An empty value counts as no boundary, which
    // receiveMultipart reports as a failed read.
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    std::string_view b(contentType);
    b = b.substr(at + 9);
    b = b.substr(0, b.find(';'));
    b = trimSpace(b);
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
    if (b.empty()) return std::nullopt;
    return std::string(b);
}

using PartStart = std::function<bool(const httplib::MultipartFormData&)>;
// A piece of a part's bytes and where it begins in the body (when known).
using PartBytes = std::function<bool(const char*, std::size_t, std::optional<std::uint64_t> at)>;

// Reads a multipart body that lies in a file through a window of a fixed
// size, telling each piece's place in the file; false when it is not a
// whole form, could not be read, or a callback stopped it.
bool scanBodyFile(const http::BodyFile& body, const std::string& boundary, const PartStart& onPart,
                  const PartBytes& onData) {
    std::FILE* f = platform::openFile(body.path, "rb");
    if (!f) return false;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // The opening delimiter is searched without a leading CRLF, since the body may begin with it.
    // Later ones include the CRLF before the dashes, which keeps that line break out of the part's
    // bytes.
    const std::string first = "--" + boundary + "\r\n";
    const std::string delimiter = "\r\n--" + boundary;
    std::string buf;
    std::uint64_t bufAt = 0;  // the body offset of buf[0]
    std::uint64_t left = body.size;
    // Appends up to one window to what is still unread in `buf`, so a match may span two reads.
    // Returns false when nothing was added.
    auto fill = [&] {
        if (left == 0) return false;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kWindowBytes));
        const std::size_t old = buf.size();
        buf.resize(old + n);
        const std::size_t got = std::fread(buf.data() + old, 1, n, f);
        buf.resize(old + got);
        // A short read ends the input for good: the bytes that came are still scanned, but the
        // next fill reports false.
        left = got == n ? left - n : 0;
        return got > 0;
    };
    // The only way bytes leave the window, so that `bufAt` stays the body offset of buf[0]. The
    // offsets given to onData depend on it.
    auto drop = [&](std::size_t n) {
        buf.erase(0, n);
        bufAt += n;
    };
    // At least `n` bytes in the window, when the body has them.
    auto need = [&](std::size_t n) {
        while (buf.size() < n)
            if (!fill()) return false;
        return true;
    };
    // What comes before the first delimiter is passed over.
    for (;;) {
        const std::size_t at = buf.find(first);
        if (at != std::string::npos) {
            drop(at + first.size());
            break;
        }
        // Keeps the last first.size() - 1 bytes, because a delimiter cut by the window's end may
        // begin there.
        if (buf.size() >= first.size()) drop(buf.size() - first.size() + 1);
        if (!fill()) return false;
    }
    // Each pass reads one part and starts just behind a delimiter's CRLF. A true result comes only
    // from the closing "--"; input that ends earlier gives false.
    for (;;) {
        // Made anew for each part, so a part without a name or type does not inherit the previous
        // one's.
        httplib::MultipartFormData part;
        for (;;) {
            std::size_t crlf;
            // More than a window without a line end gives up here, so a header line cannot make
            // the buffer grow with the body.
            while ((crlf = buf.find("\r\n")) == std::string::npos)
                if (buf.size() > kWindowBytes || !fill()) return false;
            // A CRLF at the very start is the blank line that ends the headers.
            if (crlf == 0) break;
            std::string_view line(buf.data(), crlf);
            constexpr std::string_view kType = "content-type:";
            if (startsWithFold(line, kType)) part.content_type = std::string(trimSpace(line.substr(kType.size())));
            else readDisposition(line, part);
            drop(crlf + 2);
        }
        drop(2);
        if (!onPart(part)) return false;
        for (;;) {
            const std::size_t end = buf.find(delimiter);
            if (end != std::string::npos) {
                // An empty part has its delimiter at position 0 and gets no onData call, only
                // onPart.
                if (end > 0 && !onData(buf.data(), end, bufAt)) return false;
                drop(end + delimiter.size());
                break;
            }
            // All but what could be the delimiter's start is the part's.
            const std::size_t sure = buf.size() >= delimiter.size() ? buf.size() - delimiter.size() + 1 : 0;
            if (sure > 0) {
                if (!onData(buf.data(), sure, bufAt)) return false;
                drop(sure);
            }
            if (!fill()) return false;
        }
        // The two bytes after a delimiter decide: "--" closes the form and whatever follows is not
        // read, CRLF begins another part, and anything else is malformed.
        if (!need(2)) return false;
        if (buf.compare(0, 2, "--") == 0) return true;
        if (buf.compare(0, 2, "\r\n") != 0) return false;
        drop(2);
    }
}

}  // namespace

std::expected<MultipartForm, UploadError> receiveMultipart(http::Request& req, const UploadOptions& options) {
    if (!req.isMultipart()) return std::unexpected(UploadError{UploadFailure::NotMultipart, "request is not a multipart form"});
    const std::uint64_t bodyLimit = options.maxFileBytes + options.formRoomBytes;
    const UploadError tooLarge{UploadFailure::TooLarge, "multipart: body is larger than the upload limit"};
    // Refused before any part is read. A body that declares no length gets past this and is
    // measured in onData instead.
    if (auto declared = req.declaredLength(); declared && *declared > bodyLimit) {
        req.refuseBody();
        return std::unexpected(tooLarge);
    }
    // A body the connection layer already holds in a file is read there,
    // and its file parts are left in place rather than copied.
    const http::BodyFile* bodyFile = req.bodyFile();
    // Counted as the bytes come, as a chunked body says nothing before.
    std::uint64_t received = 0;
    std::size_t parts = 0, valueBytes = 0;
    MultipartForm form;
    // At most one of these two is set while a part is read; with both null its bytes are dropped.
    // They point into the form's maps, whose elements stay put when later parts are inserted.
    UploadedFile* currentFile = nullptr;
    std::string* currentValue = nullptr;
    std::string discard;
    std::optional<platform::OutputFile> file;
    UploadOptions::PartWriter writer;
    std::optional<UploadError> failure;

    // Called when the next part begins and once after the read, so an error that shows up only at
    // the close is still reported. An earlier failure is kept.
    auto closeFile = [&] {
        if (file) {
            if (auto err = file->close(); err && !failure) failure = UploadError{UploadFailure::WriteFailed, *err};
            file.reset();
        }
    };

    auto onPart = [&](const httplib::MultipartFormData& part) {
        closeFile();
        writer = nullptr;
        currentFile = nullptr;
        currentValue = nullptr;
        if (++parts > options.maxParts) {
            failure = UploadError{UploadFailure::FormTooLarge, "multipart: the form has too many parts"};
            return false;
        }
        // An empty file name counts as none: a file input sent with filename="" becomes an empty
        // text field, not a file of size 0.
        if (part.filename.empty()) {
            // A repeated text field keeps its first value.
            auto [it, fresh] = form.values.try_emplace(part.name);
            // Repeats still need somewhere to go, as their bytes are counted against maxValueBytes
            // like the kept ones.
            currentValue = fresh ? &it->second : &discard;
            discard.clear();
            return true;
        }
        auto [it, fresh] = form.files.try_emplace(part.name);
        if (!fresh) return true;  // a second part of the same name is ignored
        currentFile = &it->second;
        currentFile->fileName = part.filename;
        currentFile->contentType = part.content_type;
        // The sink comes first and spoolDir second; with neither set the bytes collect in `data`.
        // onData tests for the same cases in the same order.
        if (options.fileSink) {
            writer = options.fileSink(part.name, part.filename);
        } else if (options.spoolDir && bodyFile) {
            currentFile->path = bodyFile->path;
            currentFile->inBody = true;
        } else if (options.spoolDir) {
            currentFile->path = spoolPath(*options.spoolDir);
            auto created = platform::OutputFile::create(currentFile->path);
            if (!created) {
                failure = UploadError{UploadFailure::WriteFailed, created.error()};
                return false;
            }
            file = std::move(*created);
        }
        return true;
    };
    auto onData = [&](const char* data, std::size_t n, std::optional<std::uint64_t> at) {
        // Counts part contents only, including parts that are ignored; delimiters and part headers
        // are not in it.
        received += n;
        if (received > bodyLimit) {
            failure = tooLarge;
            return false;
        }
        if (currentValue) {
            valueBytes += n;
            if (valueBytes > options.maxValueBytes) {
                failure = UploadError{UploadFailure::FormTooLarge, "multipart: the text fields are too long"};
                return false;
            }
            currentValue->append(data, n);
            return true;
        }
        if (!currentFile) return true;  // ignored part
        // With a limit of 100 and 90 bytes kept, a piece of 30 leaves room for 10: those are kept,
        // the size becomes 100 and the part is marked truncated. A part of exactly 100 bytes is
        // not.
        std::uint64_t room = options.maxFileBytes - std::min<std::uint64_t>(options.maxFileBytes, currentFile->size);
        std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(room, n));
        if (keep < n) currentFile->truncated = true;
        if (options.fileSink) {
            if (writer && keep > 0 && !writer(data, keep)) {
                failure = UploadError{UploadFailure::WriteFailed, "upload: the file could not be stored"};
                return false;
            }
        } else if (currentFile->inBody) {
            // The first piece fixes where the part begins; the following pieces lie directly
            // behind it, so offset and size describe the whole. `at` is set here because inBody
            // parts come only from scanBodyFile.
            if (currentFile->size == 0) currentFile->offset = *at;
        } else if (file) {
            if (auto err = file->write(data, keep)) {
                failure = UploadError{UploadFailure::WriteFailed, *err};
                return false;
            }
        } else {
            currentFile->data.append(data, keep);
        }
        currentFile->size += keep;
        // Past the limit nothing more is needed of this request.
        return !currentFile->truncated;
    };
    bool ok;
    if (bodyFile) {
        const auto boundary = boundaryOf(req.header("Content-Type"));
        ok = boundary && scanBodyFile(*bodyFile, *boundary, onPart, onData);
        req.takeBodyFile();
    } else {
        ok = req.readMultipart(onPart, [&](const char* data, std::size_t n) { return onData(data, n, std::nullopt); });
    }
    // Must come before the failure check: it closes the last part's file, may itself set the
    // failure, and leaves no file open when removeSpooled runs.
    closeFile();
    bool anyTruncated = false;
    // A cut file stops the read on purpose, which makes `ok` false; that is a result for the
    // caller, not a read failure.
    for (const auto& [name, f] : form.files) anyTruncated |= f.truncated;
    if (!failure && !ok && !anyTruncated) failure = UploadError{UploadFailure::ReadFailed, "multipart: read failed"};
    if (failure) {
        // The caller never learns these names: a failed read leaves no file behind.
        removeSpooled(form);
        return std::unexpected(*failure);
    }
    return form;
}

void removeSpooled(const MultipartForm& form) {
    // Errors are ignored on purpose: a file the caller has already moved away is simply not there
    // any more.
    std::error_code ec;
    for (const auto& [name, f] : form.files)
        if (!f.path.empty() && !f.inBody) std::filesystem::remove(platform::fsPath(f.path), ec);
}

std::optional<std::string> mapPart(const UploadedFile& part, platform::MappedFile& out) {
    std::string error;
    // A spooled file has offset 0, so the same call maps it whole or maps a part's range of the
    // body.
    switch (platform::MappedFile::openRange(part.path, part.offset, part.size, out, error)) {
        case platform::ReadStatus::Ok: return std::nullopt;
        case platform::ReadStatus::Missing: return "open " + part.path + ": no such file";
        default: return error;
    }
}

std::optional<std::string> placePart(const UploadedFile& part, const std::string& target) {
    if (!part.inBody) return platform::renameFile(part.path, target);
    auto out = platform::OutputFile::create(target);
    if (!out) return out.error();
    std::optional<std::string> err;
    if (std::FILE* in = platform::openFile(part.path, "rb")) {
        // The buffer is no larger than the part: 2.5 MiB goes over in pieces of 1, 1 and 0.5 MiB.
        // For an empty part the loop does not run and an empty target is left.
        std::string window(static_cast<std::size_t>(std::min<std::uint64_t>(part.size, kWindowBytes)), '\0');
        // Every upload limit is far below what a long reaches on any platform.
        bool read = part.offset <= static_cast<std::uint64_t>(LONG_MAX) &&
                    std::fseek(in, static_cast<long>(part.offset), SEEK_SET) == 0;
        for (std::uint64_t left = part.size; read && !err && left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, window.size()));
            // Anything short of `n` bytes is an error, since the part's size was counted when the
            // body was scanned.
            read = std::fread(window.data(), 1, n, in) == n;
            if (read) err = out->write(window.data(), n);
            left -= n;
        }
        std::fclose(in);
        if (!read && !err) err = "read " + part.path + ": the upload ended early";
    } else {
        err = "open " + part.path + ": " + std::strerror(errno);
    }
    // Closes in every case, before the target can be removed; the close error is reported only
    // when the copy itself went well.
    if (auto closed = out->close(); !err) err = closed;
    if (err) platform::removeFile(target);
    return err;
}

TempFileMaker spoolTempFile(std::string folder) {
    // The maker owns its copy of the folder and may be called repeatedly; every call takes a new
    // number.
    return [folder = std::move(folder)]() -> std::expected<CreatedFile, std::string> {
        std::string path = spoolPath(folder);
        auto file = platform::OutputFile::create(path);
        if (!file) return std::unexpected(file.error());
        return CreatedFile{std::move(path), std::move(*file)};
    };
}

TempFileMaker numberedTempFile(std::string folder, std::string prefix, std::int64_t first, std::string suffix) {
    return [folder = std::move(folder), prefix = std::move(prefix), first,
            suffix = std::move(suffix)]() -> std::expected<CreatedFile, std::string> {
        // Only a name already taken leads to another try; any other error returns at once, as it
        // could repeat for every number. With first = 5 and 5 and 6 taken, the file gets 7.
        for (std::int64_t n = first;; ++n) {
            std::string path = folder + "/" + prefix + std::to_string(n) + suffix;
            bool existed = false;
            auto file = platform::OutputFile::createNew(path, existed);
            if (file) return CreatedFile{std::move(path), std::move(*file)};
            if (!existed) return std::unexpected(file.error());
        }
    };
}

TempUpload TempUpload::inBody(std::string path, std::uint64_t offset) {
    TempUpload out(std::move(path));
    out.offset_ = offset;
    out.inBody_ = true;
    return out;
}

// The exchange leaves the source with an empty path, so its destructor does not delete the file
// that now belongs here. A plain string move does not promise an empty source.
TempUpload::TempUpload(TempUpload&& o) noexcept
    : fileName(std::move(o.fileName)), size(o.size), truncated(o.truncated), fields(std::move(o.fields)),
      path_(std::exchange(o.path_, std::string())), offset_(o.offset_), inBody_(o.inBody_) {}

TempUpload& TempUpload::operator=(TempUpload&& o) noexcept {
    if (this != &o) {
        // The file held so far is deleted before the new one is taken over. Without the
        // self-assignment test this would delete the very file being kept.
        remove();
        fileName = std::move(o.fileName);
        size = o.size;
        truncated = o.truncated;
        fields = std::move(o.fields);
        path_ = std::exchange(o.path_, std::string());
        offset_ = o.offset_;
        inBody_ = o.inBody_;
    }
    return *this;
}

TempUpload::~TempUpload() { remove(); }

void TempUpload::remove() {
    if (!path_.empty() && !inBody_) platform::removeFile(path_);
    // An empty path means nothing is owned, so a second call does nothing.
    path_.clear();
}

std::expected<TempUpload, UploadError> receiveToTempFile(http::Request& req, std::uint64_t maxFileBytes,
                                                         const TempFileMaker& create) {
    TempUpload out;
    std::optional<platform::OutputFile> file;
    std::optional<UploadError> copyFailure;
    UploadOptions options;
    options.maxFileBytes = maxFileBytes;
    // receiveMultipart checks only that spoolDir is set when the body lies in a file, and takes
    // each part's path from the body itself.
    if (const http::BodyFile* body = req.bodyFile()) {
        // Every file part stays where it lies: nothing is written to this folder.
        options.spoolDir = platform::utf8Path(platform::fsPath(body->path).parent_path());
    } else {
        // Called once per field name at most, as receiveMultipart skips repeated file parts, so
        // `out` and `file` are set only once. The lambdas refer to locals here and are used only
        // during the receiveMultipart call.
        options.fileSink = [&](const std::string& field, const std::string&) -> UploadOptions::PartWriter {
            // With an empty writer the bytes are dropped, though the part's size is still counted
            // against maxFileBytes.
            if (field != "file") return nullptr;
            auto made = create();
            if (!made) {
                copyFailure = UploadError{UploadFailure::CreateFailed, made.error()};
                // The false return stops the read at the first bytes. receiveMultipart then
                // reports WriteFailed, but copyFailure is looked at first and keeps the more exact
                // CreateFailed.
                return [](const char*, std::size_t) { return false; };
            }
            out = TempUpload(std::move(made->path));
            file = std::move(made->file);
            return [&](const char* data, std::size_t n) {
                if (auto err = file->write(data, n)) {
                    copyFailure = UploadError{UploadFailure::WriteFailed, *err};
                    return false;
                }
                return true;
            };
        };
    }
    auto form = receiveMultipart(req, options);
    // Closed before any of the returns below, so that when `out` goes on a failure it removes a
    // file that is no longer open.
    if (file) {
        auto closed = file->close();
        file.reset();
        if (closed && !copyFailure) copyFailure = UploadError{UploadFailure::WriteFailed, *closed};
    }
    if (copyFailure) return std::unexpected(*copyFailure);
    if (!form) return std::unexpected(form.error());
    const UploadedFile* part = form->file("file");
    if (!part) return std::unexpected(UploadError{UploadFailure::NoFile, "upload: no file part \"file\""});
    if (part->inBody) out = TempUpload::inBody(part->path, part->offset);
    out.fileName = part->fileName;
    out.size = part->size;
    out.truncated = part->truncated;
    // `part` points into this map, so everything needed from it is copied out first.
    form->files.clear();
    out.fields = std::move(*form);
    return out;
}

}  // namespace qmk
