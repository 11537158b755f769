/*
 * Keeps the main store whole in memory and in one JSON file. load() reads, decodes and corrects
 * that file, or writes a first one when there is none. saveLocked() encodes everything, hands the
 * text to writeFileDurably(), and reads the file back when the write fails. nextIDLocked() and
 * logLocked() change only the memory, so a save must follow for their work to last. These Locked
 * methods expect the caller to hold the write lock on `mu`; load() takes it itself.
 */
#include "core/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/clock.h"
#include "core/text.h"

namespace qmk {

// Used in two ways on load: whole, for settings never configured, and as the source of single
// letter texts that are blank.
AppSettings defaultAppSettings() {
    AppSettings s;
    s.configured = true;
    s.enableDocuments = s.enableCertificates = s.enableGSTAudit = s.enableTDS = s.enableBank = true;
    s.enableEmployees = s.enableAttendance = s.enableLeave = s.enablePayroll = s.enableDispatch = true;
    s.salaryAutoCreateEmployee = true;
    s.salaryShowBank = s.salaryShowPAN = s.salaryShowUAN = s.salaryShowPF = s.salaryShowESI = true;
    s.salaryShowTDS = s.salaryShowAdvance = s.salaryShowSignature = true;
    s.salaryRoundNet = false;
    s.salarySlipTitle = "SALARY SLIP";
    s.salarySlipFooter = "This is a computer-generated salary slip.";
    s.enableDocumentVault = s.enableComplianceAutomation = s.enableScannerAI = s.enablePurchaseInvoices = true;
    s.enableDocumentMaster = s.enableCorrespondence = s.enablePageSetup = s.enablePrintingSetup = true;
    s.enableEnterpriseAuditLog = s.enableEmployeeExit = s.enablePartyMaster = s.enableWorkLocations = true;
    s.enableSalaryMaster = true;
    s.experienceLetterTitle = "EXPERIENCE CERTIFICATE";
    s.relievingLetterTitle = "RELIEVING LETTER";
    s.exitLetterSignatory = "Authorised Signatory";
    s.exitLetterDesignation = "Management";
    s.exitShowConduct = s.exitShowServicePeriod = true;
    s.printPageSize = "A4";
    s.printOrientation = "portrait";
    s.printMarginMM = 12;
    s.printShowLogo = s.printShowHeader = s.printShowFooter = true;
    return s;
}

namespace {

// Reads errno as it stands, so call it right after the failing call and before close(), which may
// change it. The result reads like "open /data/x.tmp: Permission denied".
std::string errnoText(const std::string& op, const std::string& path) {
    return op + " " + path + ": " + std::strerror(errno);
}

// The corrections every start applies to what the file held.
void applyLoadCorrections(Store& s) {
    // Kept before the next line overwrites it: the upgrade of the switches below compares the
    // version the file came with.
    std::string fileVersion = s.version;
    s.version = kStoreVersion;
    if (trimSpace(s.company.language).empty()) s.company.language = "English";
    AppSettings& st = s.settings;
    if (st.configured) {
        if (st.printPageSize.empty()) st.printPageSize = "A4";
        if (st.printOrientation.empty()) st.printOrientation = "portrait";
        if (st.printMarginMM <= 0) st.printMarginMM = 12;
        // The salary slip title and footer are not among the texts filled from here, so a blank
        // one stays blank.
        const AppSettings d = defaultAppSettings();
        if (trimSpace(st.experienceLetterTitle).empty()) st.experienceLetterTitle = d.experienceLetterTitle;
        if (trimSpace(st.relievingLetterTitle).empty()) st.relievingLetterTitle = d.relievingLetterTitle;
        if (trimSpace(st.exitLetterSignatory).empty()) st.exitLetterSignatory = d.exitLetterSignatory;
        if (trimSpace(st.exitLetterDesignation).empty()) st.exitLetterDesignation = d.exitLetterDesignation;
        // Compared for equality only, so an older and a newer version count alike. A file already
        // at the current version keeps the switches its user turned off; with any other version
        // the listed ones are turned on, and the next save stamps the current version, so this
        // happens once.
        if (fileVersion != kStoreVersion) {
            // Switches introduced by later versions start out on.
            for (bool* flag : {&st.enableDocumentVault, &st.enableComplianceAutomation, &st.enableScannerAI,
                               &st.enablePurchaseInvoices, &st.enableDocumentMaster, &st.enableCorrespondence,
                               &st.enablePageSetup, &st.enablePrintingSetup, &st.enableEnterpriseAuditLog,
                               &st.enableEmployeeExit, &st.enablePartyMaster, &st.enableWorkLocations,
                               &st.enableSalaryMaster, &st.exitShowConduct, &st.exitShowServicePeriod,
                               &st.printShowLogo, &st.printShowHeader, &st.printShowFooter})
                *flag = true;
        }
    } else {
        st = defaultAppSettings();
    }
    // Party load correction: applied here once parties have their own type.
}

}  // namespace

// The temporary file lies beside the target because a rename is atomic only within one file
// system. Its name is fixed, so two writes to the same path must not run at once.
Result<void> writeFileDurably(const std::string& path, std::string_view bytes) {
    const std::string tmp = path + ".tmp";
    // O_TRUNC clears what an interrupted save may have left; a newly made file is open to its
    // owner only.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errnoText("open", tmp));
    std::size_t done = 0;
    // One write() may take less than asked: if 4096 of 10000 bytes went out, the next call starts
    // at byte 4096.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is made before close(), which could replace errno.
            auto err = errnoText("write", tmp);
            ::close(fd);
            return fail(err);
        }
        done += static_cast<std::size_t>(n);
    }
    // Data and the size that reads it back; the timestamps need not wait.
    if (::fdatasync(fd) != 0) {
        auto err = errnoText("sync", tmp);
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errnoText("close", tmp));
    // Comes after the sync, so the name never points at data that has not reached the disk.
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errnoText("rename", tmp));
    // A bare file name has no parent part, and the folder is then the current one.
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

namespace {

// Missing is kept apart from Failed because load() creates a new store only for a missing file;
// one that exists but cannot be read must not be overwritten.
enum class ReadStatus { Ok, Missing, Failed };

ReadStatus readWholeFile(const std::string& path, std::string& out, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        error = errnoText("open", path);
        return ReadStatus::Failed;
    }
    struct stat st{};
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // Read in place, with room for the parser's look-ahead, so the text
        // is parsed where it is.
        auto size = static_cast<std::size_t>(st.st_size);
        // Reserving first puts the padding behind the text within the capacity, so resize() need
        // not move the buffer.
        out.reserve(size + json::kParsePadding);
        out.resize(size);
        while (got < size) {
            ssize_t n = ::read(fd, out.data() + got, size - got);
            // The file is shorter than fstat() said; the resize after the loop cuts off the unread
            // tail.
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errnoText("read", path);
                ::close(fd);
                return ReadStatus::Failed;
            }
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
    }
    // Whatever the size said, read to the end.
    char buf[1 << 16];
    // Picks up a file that grew since fstat() or that reports size zero. For an ordinary file the
    // first read returns 0.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText("read", path);
            ::close(fd);
            return ReadStatus::Failed;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

}  // namespace

// Takes no lock and leaves App alone, so saveLocked() can call it with the lock held, where load()
// would deadlock. A missing file is an error here.
Result<Store> readStoreFile(const std::string& path) {
    std::string bytes, error;
    switch (readWholeFile(path, bytes, error)) {
        case ReadStatus::Missing: return fail("open " + path + ": no such file or directory");
        case ReadStatus::Failed: return fail(error);
        case ReadStatus::Ok: break;
    }
    Store s;
    if (auto r = json::decodePadded(bytes, s, json::Lenient); !r) return fail("database file is damaged: " + r.error().message);
    applyLoadCorrections(s);
    return s;
}

Result<void> App::load() {
    std::unique_lock lock(mu);
    std::string bytes, error;
    switch (readWholeFile(dataFile, bytes, error)) {
        case ReadStatus::Missing:
            data = Store{};
            data.version = kStoreVersion;
            return saveLocked();
        case ReadStatus::Failed: return fail(error);
        case ReadStatus::Ok: break;
    }
    // Decoded into a separate store, so a damaged file leaves `data` as it was.
    Store s;
    if (auto r = json::decodePadded(bytes, s, json::Lenient); !r) return fail("database file is damaged: " + r.error().message);
    applyLoadCorrections(s);
    data = std::move(s);
    return {};
}

Result<void> App::saveLocked() {
    data.version = kStoreVersion;
    json::Encoder e(true, std::move(saveBuffer_));
    json::encodeValue(e, data);
    // A store that fails to encode never reaches the file.
    Result<void> written = e.failed() ? Result<void>(fail(*e.error())) : writeFileDurably(dataFile, e.out());
    // Taken back only after the write, which reads from this same buffer.
    saveBuffer_ = std::move(e.out());
    if (written) return written;
    // Drop the change that could not be written: memory returns to the file.
    if (auto onDisk = readStoreFile(dataFile)) data = std::move(*onDisk);
    return written;
}

// Each kind counts for itself. A kind not seen before starts from 0 in the map, so its first id is
// 1.
std::int64_t App::nextIDLocked(const std::string& kind) { return ++data.seq[kind]; }

void App::logLocked(std::string action, std::string module, std::string details, std::string user) {
    Activity a;
    a.id = nextIDLocked("activity");
    a.action = std::move(action);
    a.module = std::move(module);
    a.details = std::move(details);
    a.user = std::move(user);
    a.createdAt = nowISO();
    // Newest first, so truncating drops the oldest entries.
    data.activity.push_front(std::move(a));
    data.activity.truncate(kActivityLimit);
}

}  // namespace qmk
