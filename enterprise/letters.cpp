/*
 * Works out the next register number of a letter and stores and serves a letter's attached file.
 * Numbers are compared and raised as digit strings, so a long run typed by hand cannot overflow.
 * An upload passes the method and permission checks, is stored and read for its text, and only
 * then takes the write lock to update the letter, log the change and save. The download copies the
 * file names under the read lock and sends the file afterwards.
 */
#include "enterprise/letters.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/record_lists.h"
#include "core/text.h"
#include "enterprise/files.h"
#include "records/store.h"

namespace qmk {

namespace {

// Records keep only the stored file name, so upload and download must share this folder; another
// value would leave earlier attachments unfound.
constexpr const char* kLetterFolder = "enterprise_letters";

// The final run of ASCII digits, leading zeros dropped ("0" for zeros
// alone); empty when the text does not end in a digit.
std::string_view finalDigits(std::string_view s) {
    std::size_t start = s.size();
    while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9') --start;
    // "INW/2025-26/00042" gives "42", while "00042A" gives nothing. The result is a view into the
    // argument, which must outlive it.
    if (start == s.size()) return {};
    std::string_view run = s.substr(start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

// Digit strings without leading zeros, compared as the numbers they write.
bool lessDigits(std::string_view a, std::string_view b) {
    // Without leading zeros the longer string is the larger number: "99" comes before "100", which
    // a plain text comparison would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string plusOne(std::string digits) {
    // Carries from the right: "129" becomes "130"; "999" turns to "000", leaves the loop and gains
    // a leading 1, "1000".
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

}  // namespace

std::string nextLetterNumberLocked(const EnterpriseStore& s, std::string_view direction) {
    const LetterNumbering& n = s.numbering;
    const std::int64_t length = n.numberLength < 3 ? 5 : n.numberLength;
    const bool inward = caseFoldKey(direction) == caseFoldKey("Inward");
    // A start below 1 counts as 1, as the numbering save makes it.
    const std::int64_t start = std::max<std::int64_t>(inward ? n.inwardStart : n.outwardStart, 1);
    // One below the start, so that plusOne gives the start itself when no letter of this direction
    // has reached it: start 1 gives "0", then "1".
    std::string highest = std::to_string(start - 1);
    const std::string key = caseFoldKey(direction);
    for (const EnterpriseLetter& l : s.letters) {
        if (caseFoldKey(l.direction) != key) continue;
        std::string_view run = finalDigits(l.letterNumber);
        if (!run.empty() && lessDigits(highest, run)) highest = std::string(run);
    }
    std::string sequence = plusOne(std::move(highest));
    // Zeros only fill up: "42" at length 5 becomes "00042", while "123456" keeps all its digits.
    if (static_cast<std::int64_t>(sequence.size()) < length)
        sequence.insert(0, static_cast<std::size_t>(length) - sequence.size(), '0');
    const std::string year = n.financialYear.empty() ? zeroPad(toLocal(now()).year, 4) : n.financialYear;
    return (inward ? n.inwardPrefix : n.outwardPrefix) + "/" + year + "/" + sequence;
}

void handleEnterpriseLetterUpload(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = parseInt(pathAfter(req, "/api/enterprise/letter/upload/")).value_or(0);
    auto upload = EnterpriseUpload::receive(req, "file", m.folder(kLetterFolder), kEnterpriseUploadLimit);
    if (!upload) return writeUploadRefused(res, upload.error());
    auto stored = storeUploadedFile(*upload);
    if (!stored) return http::writeError(res, 400, stored.error().message);
    // Done before the lock is taken, since reading a scan can be slow and would hold up other
    // requests to the store.
    ExtractedText read = extractTextAndConfidence(stored->path);

    std::unique_lock lock(m.mu);
    EnterpriseLetter* l = findByID(m.data.letters, id);
    // The stored file stays on disk, unreferenced.
    if (!l) return http::writeError(res, 404, "Letter not found");
    // Taken before the fields change, so that the log gets both the old and the new state.
    std::string before = auditValue(*l);
    l->attachment = stored->storedName;
    l->originalName = stored->uploadedName;
    l->ocrText = std::move(read.text);
    l->ocrConfidence = read.confidence;
    l->updatedAt = nowISO();
    EnterpriseLetter reply = *l;
    enterpriseLogLocked(m, user, "Upload/Scan", "Letter Register", id, std::move(before), req, auditValue(reply));
    // A failed write is answered as one, not as success: memory is then back
    // to what the file holds.
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, ReadReply<EnterpriseLetter>{reply, std::move(read.warning)});
}

void handleEnterpriseLetterFile(EnterpriseManager& m, http::Request& req, http::Response& res, const User&) {
    const std::int64_t id = parseInt(pathAfter(req, "/api/enterprise/letter/file/")).value_or(0);
    std::string attachment, name;
    {
        std::shared_lock lock(m.mu);
        for (const EnterpriseLetter& l : m.data.letters) {
            // A letter with no file is passed over and ends in the same 404 as an unknown id.
            if (l.id != id || l.attachment.empty()) continue;
            attachment = l.attachment;
            name = l.originalName;
            break;
        }
    }
    // Sent after the lock is let go: stored files never change.
    if (attachment.empty()) return http::writeNotFound(res);
    serveEnterpriseFile(res, req, m.folder(kLetterFolder), attachment, name);
}

}  // namespace qmk
