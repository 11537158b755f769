/*
 * Saves store files with little waiting for others. A change made under the write lock gets a
 * number; then one saver at a time becomes the writer, publishes the derived texts, encodes the
 * store under the read lock into a DurableFile, and syncs and renames it. That settles each change
 * numbered by then. After a failed write the memory is reverted and the waiting savers get the
 * message. `mu` is taken before `queueMu_`, never after it. DerivedTexts keeps reply texts per
 * view, which answerDerived() sends whole or as changed members only.
 */
#include "core/store_file.h"

#include "core/http.h"

#include <atomic>
#include <thread>
#include <utility>

namespace qmk {

// A constructor cannot return an error, so a failed open is kept in error_ and comes out of
// commit(). file_ then stays empty and no writer thread starts.
DurableFile::DurableFile(std::string path) : path_(std::move(path)), tmp_(path_ + ".tmp") {
    auto file = platform::OutputFile::create(tmp_, "open");
    if (!file) {
        error_ = file.error();
        return;
    }
    file_ = std::move(*file);
    created_ = true;
}

// The writer is stopped first because it uses file_. After a commit the temporary name is already
// gone; otherwise it is removed, but only if this object created it.
DurableFile::~DurableFile() {
    stopWriter();
    if (committed_) return;
    // A save that failed or was given up leaves no half-written copy.
    file_.reset();
    if (created_) (void)platform::removeFile(tmp_);
}

// Lets the thread finish what is queued, then joins it. The lock is released before the join, as
// the thread needs it to get to its end. Calling this again does nothing.
void DurableFile::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
    writer_.join();
}

// Queues a filled piece and gives back an emptied buffer to fill next, or a new string when none
// is spare. The first piece starts the writer thread, so encoding and writing run side by side.
std::string DurableFile::take(std::string piece) {
    std::lock_guard lock(mu_);
    if (!writer_.joinable() && file_) writer_ = std::thread([this] { writeQueued(); });
    if (!piece.empty()) queue_.push_back(Queued{std::move(piece), nullptr});
    cv_.notify_all();
    if (spare_.empty()) return {};
    std::string b = std::move(spare_.back());
    spare_.pop_back();
    return b;
}

// The queue shares ownership of the text, so it is not copied and lives until it is written, even
// if the store lets go of it meanwhile.
void DurableFile::takeShared(const json::SharedText& text) {
    std::lock_guard lock(mu_);
    if (!writer_.joinable() && file_) writer_ = std::thread([this] { writeQueued(); });
    queue_.push_back(Queued{{}, text});
    cv_.notify_all();
}

// Call this after the last piece: the thread leaves once it has synced, and a piece queued later
// would not be written.
void DurableFile::syncAhead() {
    std::lock_guard lock(mu_);
    if (!file_) return;
    syncAhead_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { writeQueued(); });
    cv_.notify_all();
}

// The writer thread. It holds mu_ except while the disk works, so new pieces can be queued during
// a write.
void DurableFile::writeQueued() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return closed_ || syncAhead_ || !queue_.empty(); });
        // The sync waits until the queue has drained and runs once. commit() sees synced_ and does
        // not repeat it.
        if (queue_.empty() && syncAhead_ && !synced_) {
            synced_ = true;
            if (error_) return;
            lock.unlock();
            std::optional<std::string> error = file_->sync();
            lock.lock();
            if (error && !error_) error_ = std::move(error);
            return;
        }
        if (queue_.empty()) return;
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        // After the first error the remaining pieces are taken off the queue unwritten, so the
        // encoder can run to its end and commit() reports that first error.
        bool failed = error_.has_value();
        lock.unlock();
        std::optional<std::string> error;
        if (!failed) error = writeAll(next.shared ? std::string_view(*next.shared) : std::string_view(next.own));
        lock.lock();
        if (error && !error_) error_ = std::move(error);
        // A shared text belongs to others as well, so its buffer is never reused here.
        if (next.shared) continue;
        std::string& piece = next.own;
        // Buffers of the encoder's own size come back for its next pieces.
        if (piece.capacity() <= 2 * json::Encoder::kPieceBytes && spare_.size() < 2) {
            piece.clear();
            spare_.push_back(std::move(piece));
        }
    }
}

std::optional<std::string> DurableFile::writeAll(std::string_view bytes) {
    if (auto error = file_->write(bytes.data(), bytes.size())) return error;
    // The disk writes what is done while the rest is made, so the sync at
    // the end waits for little more than the last of it.
    written_ += bytes.size();
    if (written_ - syncStarted_ >= kSyncStep) {
        // Covers only the bytes since the last start, so the ranges follow one another without gap
        // or overlap.
        file_->startSync(syncStarted_, written_ - syncStarted_);
        syncStarted_ = written_;
    }
    return std::nullopt;
}

// Writes on the calling thread, without the queue. If the file could not be opened, the write is
// passed over and commit() returns the error from the constructor.
Result<void> DurableFile::write(std::string_view bytes) {
    if (file_ && !error_) error_ = writeAll(bytes);
    return commit();
}

// Once the writer has been joined, error_ and synced_ can be read without the lock. The order is
// drain, sync, close, rename: until the rename the old file is untouched, and on any failure the
// destructor removes the new copy.
Result<void> DurableFile::commit() {
    stopWriter();
    if (error_) return fail(*error_);
    // Also the answer to a second commit(), since the first one gives up file_.
    if (!file_) return fail("write " + tmp_ + ": file is closed");
    // Data and the size that reads it back; the timestamps need not wait.
    if (!synced_)
        if (auto err = file_->sync()) return fail(*err);
    auto err = file_->close();
    file_.reset();
    if (err) return fail(*err);
    if (auto renamed = platform::replaceFile(tmp_, path_)) return fail(*renamed);
    committed_ = true;
    return {};
}

// The DurableFile lives only for this statement, so after a failure its temporary copy is gone
// before the caller sees the error.
Result<void> writeFileDurably(const std::string& path, std::string_view bytes) {
    return DurableFile(path).write(bytes);
}

FileRead readWholeFile(const std::string& path, platform::MappedFile& out, std::string& error) {
    return platform::MappedFile::open(path, json::kParsePadding, out, error);
}

// Keyed by the list's address, so a second note for the same list replaces the first.
void StoreFileBase::notePrintsLocked(const void* list, std::vector<json::Fingerprint> prints) {
    notedPrints_[reinterpret_cast<std::uintptr_t>(list)] = std::move(prints);
}

// Gives every piece cache the noted fingerprints, or null when there are none or the caller does
// not vouch for them. Notes serve once: they are cleared either way.
void StoreFileBase::knownPrintsLocked(bool noted) {
    std::shared_ptr<const json::KnownPrints> known;
    if (noted && !notedPrints_.empty()) known = std::make_shared<const json::KnownPrints>(std::move(notedPrints_));
    notedPrints_.clear();
    for (json::PieceCache* cache : printCaches_) cache->setKnown(known);
}

// A save encoded before it is asked for. Destroying it waits for its writer thread and removes the
// temporary copy, unless it was committed.
class StoreFileBase::PreparedSave {
public:
    explicit PreparedSave(const std::string& path) : file(path) {}
    DurableFile file;
    Result<void> encoded;
    std::uint64_t revision = 0;  // of the store it holds
};

StoreFileBase::StoreFileBase(std::string path) : path_(std::move(path)) {}

// The first step of every numbered save, with the write lock held. The revision moves on, so a
// copy prepared earlier no longer matches the store.
void StoreFileBase::beginChangeLocked() {
    // Waits for its writer, then removes its copy.
    prepared_.reset();
    stampLocked();
    ++revision_;
    knownPrintsLocked(true);
}

// Numbers are given under the write lock, so they follow the order in which changes reached
// memory. A writer that reads numbered_ under the read lock therefore encodes every change up to
// that number.
std::uint64_t StoreFileBase::enlistLocked(bool publish) {
    beginChangeLocked();
    std::lock_guard q(queueMu_);
    if (publish) unpublished_ = true;
    std::uint64_t mine = ++numbered_;
    waiting_.insert(mine);
    return mine;
}

// Needs queueMu_ held. Example: settled_ is 4, changes 5 and 6 wait, and a failed saveLocked() has
// number 7. The failure kept covers 5 to 7 with two waiters, since 7 is not in waiting_ and gets
// its result directly.
void StoreFileBase::settle(std::uint64_t upTo, const std::string* error) {
    if (upTo <= settled_) return;
    if (error) {
        std::size_t waiters = 0;
        for (auto it = waiting_.upper_bound(settled_); it != waiting_.end() && *it <= upTo; ++it) ++waiters;
        // Without a waiter nobody would ever take the entry out again.
        if (waiters > 0) failures_.push_back(Failure{settled_ + 1, upTo, *error, waiters});
    }
    settled_ = upTo;
    settled_cv_.notify_all();
}

// Called once for each change from enlistLocked(), after it is settled and with queueMu_ held. The
// last waiter of a failure removes its entry.
Result<void> StoreFileBase::outcome(std::uint64_t change) {
    waiting_.erase(waiting_.find(change));
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (change < it->from || change > it->upTo) continue;
        std::string message = it->message;
        if (--it->waiters == 0) failures_.erase(it);
        return fail(std::move(message));
    }
    return {};
}

// Needs the write lock held and queueMu_ free, as it takes that itself. Changes numbered after the
// failed write began are lost with the revert too, so all numbers so far get the message.
void StoreFileBase::dropChangesLocked(const std::string& message) {
    prepared_.reset();
    revertLocked();
    ++revision_;
    knownPrintsLocked(false);
    // Readers stop seeing the lost changes as memory does.
    publishLocked();
    std::lock_guard q(queueMu_);
    unpublished_ = false;
    soonWaiting_ = false;
    // Memory now holds none of the changes numbered so far.
    settle(numbered_, &message);
}

// The store must hold still meanwhile: the callers keep either its read lock or its write lock.
void StoreFileBase::publishLocked() {
    for (DerivedTexts* texts : published_) texts->publishLocked();
    publishedLocked();
}

// For a store whose content was exchanged as a whole: the recorded changes, fingerprints and
// prepared copy speak of the former content. Nothing is left marked for a later save.
void StoreFileBase::replacedLocked() {
    prepared_.reset();
    recordChanges.clear();
    ++revision_;
    knownPrintsLocked(false);
    publishLocked();
    std::lock_guard q(queueMu_);
    unpublished_ = false;
    soonWaiting_ = false;
}

Result<void> StoreFileBase::save(std::unique_lock<std::shared_mutex>& lock) { return saveChange(lock, true); }

// Takes over a held write lock and releases it. Savers share writes: if changes 5, 6 and 7 are
// numbered when the writer reads upTo, its file carries all three and the other two savers only
// wake to fetch their outcome.
Result<void> StoreFileBase::saveChange(std::unique_lock<std::shared_mutex>& lock, bool publish) {
    const std::uint64_t mine = enlistLocked(publish);
    lock.unlock();
    for (;;) {
        {
            std::unique_lock q(queueMu_);
            settled_cv_.wait(q, [&] { return settled_ >= mine || (!writing_ && !dropPending_); });
            if (settled_ >= mine) return outcome(mine);
        }
        // Become the writer: the read lock first, then the slot, in the order
        // the write lock and the queue are always taken.
        std::shared_lock read(mu);
        std::uint64_t upTo = 0;
        bool unpublished = false;
        {
            std::lock_guard q(queueMu_);
            // Checked again because queueMu_ was free since the wait: another saver may have taken
            // the slot or settled this change.
            if (settled_ >= mine || writing_ || dropPending_) continue;
            writing_ = true;
            // Cannot grow while the read lock is held, as numbering a change needs the write lock.
            upTo = numbered_;
            unpublished = std::exchange(unpublished_, false);
            // This write carries whatever waits to be saved soon.
            soonWaiting_ = false;
        }
        if (unpublished) publishLocked();
        // The file is written as the text is made; the read lock goes as soon
        // as the text is done, the sync comes after.
        DurableFile file(filePath());
        Result<void> written = encodeLocked(file);
        read.unlock();
        if (written) written = file.commit();
        {
            std::lock_guard q(queueMu_);
            writing_ = false;
            if (written) {
                settle(upTo, nullptr);
                // The next round finds this change settled and returns its outcome.
                continue;
            }
            // While this is set no saver becomes the writer, so nothing built on the lost changes
            // is written before they are dropped.
            dropPending_ = written.error().message;
            settled_cv_.notify_all();  // a saver that keeps the write lock may drop them
        }
        std::unique_lock write(mu);
        std::optional<std::string> message;
        {
            std::lock_guard q(queueMu_);
            message.swap(dropPending_);
        }
        // A saver that kept the write lock may have dropped them already.
        if (message) dropChangesLocked(*message);
    }
}

// Keeps the write lock until the file is written, so no other change can slip in between the
// caller's change and its result.
Result<void> StoreFileBase::saveLocked() {
    beginChangeLocked();
    return writeLocked(nullptr);
}

// Encodes now and lets the disk work go on in the background. The file itself is replaced only by
// savePreparedLocked().
void StoreFileBase::prepareSaveLocked() {
    beginChangeLocked();
    prepared_ = std::make_unique<PreparedSave>(filePath());
    prepared_->revision = revision_;
    prepared_->encoded = encodeLocked(prepared_->file);
    prepared_->file.syncAhead();
}

Result<void> StoreFileBase::savePreparedLocked() {
    std::unique_ptr<PreparedSave> prepared = std::move(prepared_);
    if (!prepared || prepared->revision != revision_) {
        // The stale copy must go first: the full save opens the same temporary path, which this
        // copy's destructor would remove.
        prepared.reset();
        return saveLocked();
    }
    return writeLocked(prepared.get());
}

// Expects the write lock, and either no prepared save or one that matches the present revision.
Result<void> StoreFileBase::writeLocked(PreparedSave* prepared) {
    std::unique_lock q(queueMu_);
    // A writer still busy is past its read lock (this caller holds the write
    // lock), so it finishes without waiting for us.
    settled_cv_.wait(q, [&] { return !writing_; });
    // An earlier write failed and its saver has not got the write lock yet. The revert takes this
    // caller's change along, so the caller gets that failure.
    if (dropPending_) {
        std::string message = std::move(*dropPending_);
        dropPending_.reset();
        q.unlock();
        dropChangesLocked(message);
        return fail(message);
    }
    // Not entered in waiting_, as the result goes straight back to the caller.
    const std::uint64_t mine = ++numbered_;
    writing_ = true;
    unpublished_ = false;
    soonWaiting_ = false;
    q.unlock();
    publishLocked();
    Result<void> written;
    if (prepared) {
        written = prepared->encoded;
        if (written) written = prepared->file.commit();
    } else {
        DurableFile file(filePath());
        written = encodeLocked(file);
        if (written) written = file.commit();
    }
    q.lock();
    writing_ = false;
    if (written) {
        settle(mine, nullptr);
        return written;
    }
    // Released because dropChangesLocked() locks it again. No other saver can encode in between,
    // since that needs the read lock.
    q.unlock();
    dropChangesLocked(written.error().message);
    return written;
}

// On return no write is running, and none can start while the caller keeps the write lock. A
// failure still waiting to be dropped is dealt with here.
void StoreFileBase::holdFileLocked() {
    prepared_.reset();
    std::unique_lock q(queueMu_);
    settled_cv_.wait(q, [&] { return !writing_; });
    if (!dropPending_) return;
    std::string message = std::move(*dropPending_);
    dropPending_.reset();
    q.unlock();
    dropChangesLocked(message);
}

// Marks the store for a later write and returns without waiting for the disk. Any numbered save
// that comes first carries the change too.
void StoreFileBase::saveSoonLocked() {
    prepared_.reset();
    // Not numbered: what was known stands for the state before this change.
    knownPrintsLocked(false);
    std::lock_guard q(queueMu_);
    soonWaiting_ = true;
    // The thread starts at the first use, and no more once stopping has begun.
    if (!soonWriter_.joinable() && !soonStop_) soonWriter_ = std::thread([this] { writeSoonLoop(); });
    soon_cv_.notify_all();
}

// Runs a whole encoding and throws the text away; what stays is whatever encodeLocked() keeps for
// the next one. It gives up at once when a writer is busy or a failure waits to be dropped.
void StoreFileBase::keepFilePiecesAhead() {
    // Taken as a saver takes it: the read lock, then the writer's slot.
    std::shared_lock read(mu);
    {
        std::lock_guard q(queueMu_);
        if (writing_ || dropPending_) return;
        // Holding the slot keeps savers from encoding at the same time; they are woken at the end.
        writing_ = true;
    }
    // Returns the same buffer emptied, so the encoder fills it again and again.
    struct Discard final : json::TextSink {
        std::string take(std::string piece) override {
            piece.clear();
            return piece;
        }
        void takeShared(const json::SharedText&) override {}
    } discard;
    (void)encodeLocked(discard);
    std::lock_guard q(queueMu_);
    writing_ = false;
    settled_cv_.notify_all();
}

void StoreFileBase::writeSoonLoop() {
    std::unique_lock q(queueMu_);
    for (;;) {
        soon_cv_.wait(q, [&] { return soonWaiting_ || soonStop_; });
        // Changes that come meanwhile share this write.
        if (soon_cv_.wait_for(q, kSoon, [&] { return soonStop_; })) return;
        if (!soonWaiting_) continue;  // another save carried them
        // Let go before `mu` is taken, to keep the order of the two locks.
        q.unlock();
        {
            std::unique_lock write(mu);
            bool waiting = false;
            {
                std::lock_guard again(queueMu_);
                // Read only once the write lock is held, since another save may have carried the
                // change while this thread waited for it.
                waiting = std::exchange(soonWaiting_, false);
            }
            // A failure drops the changes as any failed save does; no one
            // waits to hear of it.
            if (waiting) (void)saveChange(write, false);
        }
        q.lock();
    }
}

// Stops the thread, then writes what it left waiting. The destructor writes nothing, so a change
// saved "soon" lasts only if this runs before it.
void StoreFileBase::finishSoonWrites() {
    {
        std::lock_guard q(queueMu_);
        soonStop_ = true;
    }
    soon_cv_.notify_all();
    if (soonWriter_.joinable()) soonWriter_.join();
    std::unique_lock write(mu);
    bool waiting = false;
    {
        std::lock_guard q(queueMu_);
        waiting = std::exchange(soonWaiting_, false);
    }
    if (waiting) (void)saveChange(write, false);
}

StoreFileBase::~StoreFileBase() {
    {
        std::lock_guard q(queueMu_);
        soonStop_ = true;
    }
    soon_cv_.notify_all();
    if (soonWriter_.joinable()) soonWriter_.join();
}

// Moves the text and its positions out of the encoder, which must not be used for them afterwards.
DerivedTexts::Texts DerivedTexts::Texts::of(json::Encoder& e, std::vector<std::size_t> marks) {
    Texts t;
    t.inserts = std::move(e.inserts());
    t.members = std::move(e.members());
    t.text = std::move(e.out());
    t.marks = std::move(marks);
    return t;
}

// Removes n bytes at `at` and moves later positions back: after cut(10, 4) a mark at 20 stands at
// 16 and one at 10 stays. No position may lie inside the cut, or it would end up before it.
void DerivedTexts::Texts::cut(std::size_t at, std::size_t n) {
    text.erase(at, n);
    for (std::size_t& m : marks)
        if (m > at) m -= n;
    for (json::Encoder::Insert& i : inserts)
        if (i.at > at) i.at -= n;
    for (json::Encoder::Member& m : members) {
        if (m.begin > at) m.begin -= n;
        if (m.end > at) m.end -= n;
    }
}

// Hands out, in order, the plain text between two positions and the marks and inserts that lie
// there. For "ab" with a mark at 1 that is "a", mark 0, "b". The caller carries m and i from range
// to range, so ranges must come in rising order.
template <class Text, class Kept, class Own>
void DerivedTexts::Texts::walk(std::size_t from, std::size_t to, std::size_t& m, std::size_t& i, Text onText,
                               Kept onKept, Own onOwn) const {
    // What lies at a position goes before the text there, so a member
    // ending at a mark takes it.
    std::size_t at = from;
    while (m < marks.size() || i < inserts.size()) {
        // At equal positions the mark goes before the insert.
        const bool mark = i == inserts.size() || (m < marks.size() && marks[m] <= inserts[i].at);
        const std::size_t p = mark ? marks[m] : inserts[i].at;
        if (p > to) break;
        onText(std::string_view(text).substr(at, p - at));
        if (mark) onOwn(m++);
        else onKept(inserts[i++].text);
        at = p;
    }
    onText(std::string_view(text).substr(at, to - at));
}

// The mark numbered k takes the text own[k]; a mark beyond the list gives nothing.
void DerivedTexts::Texts::piecesBetween(std::vector<std::string_view>& out, std::size_t from, std::size_t to,
                                        std::initializer_list<std::string_view> own, std::size_t& m,
                                        std::size_t& i) const {
    walk(
        from, to, m, i, [&](std::string_view t) { out.push_back(t); },
        [&](const json::SharedText& kept) { out.push_back(*kept); },
        [&](std::size_t k) {
            if (k < own.size()) out.push_back(own.begin()[k]);
        });
}

// The pieces are views into this object, its kept texts and the caller's own texts, so all of
// these must outlive them.
std::vector<std::string_view> DerivedTexts::Texts::pieces(std::initializer_list<std::string_view> own) const {
    std::vector<std::string_view> out;
    // Each mark or insert adds at most itself and the stretch after it: two marks and one insert
    // give up to 7 pieces.
    out.reserve(1 + 2 * (marks.size() + inserts.size()));
    std::size_t m = 0, i = 0;
    piecesBetween(out, 0, text.size(), own, m, i);
    return out;
}

namespace {
// Compares ownership, not content, and so works even after a text has been freed. An equal text
// held in another allocation counts as different.
bool sameKept(const std::vector<std::weak_ptr<const std::string>>& a,
              const std::vector<std::weak_ptr<const std::string>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].owner_before(b[k]) || b[k].owner_before(a[k])) return false;
    return true;
}
}  // namespace

// Builds an object of just the members that differ from `base`: if only "users" changed, it holds
// only "users". Without matching member names on both sides there is no answer, and the caller
// sends the whole text.
std::optional<std::vector<std::string_view>> DerivedTexts::Texts::changedPieces(
    const Prints& base, std::initializer_list<std::string_view> own) const {
    if (!prints || prints->empty() || prints->size() != base.size()) return std::nullopt;
    const Prints& now = *prints;
    for (std::size_t k = 0; k < now.size(); ++k)
        if (now[k].name != base[k].name) return std::nullopt;
    std::vector<std::string_view> out{"{"};
    // Run through all members: a skipped one is walked too, or its marks and inserts would turn up
    // in the next member.
    std::size_t m = 0, i = 0;
    bool first = true;
    for (std::size_t k = 0; k < now.size(); ++k) {
        // A member with a mark counts as changed, because its own text is put in at reply time and
        // is not in the fingerprint.
        const bool changed = now[k].own || base[k].own || now[k].text != base[k].text || !sameKept(now[k].kept, base[k].kept);
        if (!changed) {
            // Passed over, with what lies in it.
            walk(
                members[k].begin, members[k].end, m, i, [](std::string_view) {}, [](const json::SharedText&) {},
                [](std::size_t) {});
            continue;
        }
        if (!first) out.push_back(",");
        first = false;
        piecesBetween(out, members[k].begin, members[k].end, own, m, i);
    }
    out.push_back("}\n");
    return out;
}

namespace {
std::uint64_t nextTextGeneration() {
    static std::atomic<std::uint64_t> generation{0};
    return ++generation;
}
}  // namespace

// Call this after the last cut(), as the hashes cover the text as it stands. Each member gets a
// hash of its plain text, the identities of its kept texts and a flag for marks.
void DerivedTexts::Texts::seal() {
    generation = nextTextGeneration();
    auto made = std::make_shared<Prints>();
    made->reserve(members.size());
    std::size_t m = 0, i = 0, before = 0;
    for (const json::Encoder::Member& member : members) {
        // Leaves prints unset, so this text is only ever sent whole.
        if (member.end < member.begin || member.begin < before) return;  // not an object's members: none
        before = member.end;
        MemberPrint p{member.name, {}, {}, false};
        json::detail::Hasher h;
        walk(
            member.begin, member.end, m, i, [&](std::string_view t) { h.bytes(t); },
            [&](const json::SharedText& kept) { p.kept.push_back(kept); },
            [&](std::size_t) { p.own = true; });
        p.text = h.done();
        made->push_back(std::move(p));
    }
    prints = std::move(made);
}

// Returns the kept text when it fits the present span and makes a new one otherwise. Only a view
// with no text yet waits for the store. Locks go in the order store, makeMu_, viewsMu_.
Result<DerivedTexts::Shared> DerivedTexts::get(std::shared_mutex& storeMu, std::int64_t view, const Make& make,
                                               Span span_of) {
    std::int64_t span = 0;
    Shared last;
    {
        std::lock_guard lock(viewsMu_);
        // The first caller's maker and span function serve from then on; those passed later are
        // not used.
        if (!make_) {
            make_ = make;
            span_ = span_of;
        }
        span = spanNow();
        if (auto it = views_.find(view); it != views_.end()) {
            it->second.asked = std::chrono::steady_clock::now();
            if (it->second.span == span) return it->second.texts;
            last = it->second.texts;
        }
    }
    std::shared_lock read(storeMu, std::defer_lock);
    if (!last) read.lock();
    else if (!read.try_lock()) return last;  // a writer is at work: its change is published when applied
    std::lock_guard making(makeMu_);
    {
        // Readers that came while it was made take what the first made.
        std::lock_guard lock(viewsMu_);
        if (auto it = views_.find(view); it != views_.end() && it->second.span == span) return it->second.texts;
    }
    auto made = make_(view);
    if (!made) return std::unexpected(made.error());
    made->seal();
    auto texts = std::make_shared<const Texts>(std::move(*made));
    std::lock_guard lock(viewsMu_);
    View& v = views_[view];
    replace(v, span, texts);
    v.asked = std::chrono::steady_clock::now();
    return texts;
}

// Remakes the views asked for within kInUse and forgets the others. The caller holds the store's
// lock.
void DerivedTexts::publishLocked() {
    std::lock_guard making(makeMu_);
    std::int64_t span = 0;
    std::vector<std::int64_t> views;
    {
        // The maker is kept before the first view, so a view means a maker.
        std::lock_guard lock(viewsMu_);
        span = spanNow();
        const auto inUseSince = std::chrono::steady_clock::now() - kInUse;
        for (auto it = views_.begin(); it != views_.end();) {
            if (it->second.asked < inUseSince) {
                it = views_.erase(it);
                continue;
            }
            views.push_back(it->first);
            ++it;
        }
    }
    for (std::int64_t view : views) {
        // Made without viewsMu_, so readers keep getting the former text until the new one
        // replaces it.
        auto made = make_(view);
        std::lock_guard lock(viewsMu_);
        // A view that cannot be made now is made, or fails, at its next read.
        if (!made) {
            views_.erase(view);
            continue;
        }
        made->seal();
        replace(views_[view], span, std::make_shared<const Texts>(std::move(*made)));
    }
}

// Needs viewsMu_ held. The fingerprints of the last kRecent texts stay, so a client holding one of
// those can still be sent just the changes.
void DerivedTexts::replace(View& v, std::int64_t span, Shared texts) {
    if (v.texts && v.texts->prints) {
        v.recent.emplace_back(v.texts->generation, v.texts->prints);
        if (v.recent.size() > kRecent) v.recent.pop_front();
    }
    v.span = span;
    v.texts = std::move(texts);
}

// Null when the view or that generation is no longer kept.
std::shared_ptr<const DerivedTexts::Texts::Prints> DerivedTexts::printsOf(std::int64_t view,
                                                                           std::uint64_t generation) {
    std::lock_guard lock(viewsMu_);
    auto it = views_.find(view);
    if (it == views_.end()) return nullptr;
    if (it->second.texts && it->second.texts->generation == generation) return it->second.texts->prints;
    for (const auto& [g, prints] : it->second.recent)
        if (g == generation) return prints;
    return nullptr;
}

// Tries the shortest reply first: unchanged, then the changed members against a text the client
// says it holds, then the whole. The pieces are views, so `keep` travels with them to hold what
// they point into.
void answerDerived(const http::Request& req, http::Response& res, DerivedTexts& derived,
                   const DerivedTexts::Shared& texts, std::int64_t view, std::initializer_list<std::string_view> own,
                   std::shared_ptr<const void> keep) {
    if (http::answeredUnchanged(req, res, http::storeReplyTag(texts->generation, view, own))) return;
    for (const std::string& asked : http::askedTags(req)) {
        const auto generation = http::storeTagRevision(asked, view);
        if (!generation) continue;
        auto base = derived.printsOf(view, *generation);
        if (!base) continue;
        auto pieces = texts->changedPieces(*base, own);
        if (!pieces) continue;
        // Names the text that the changed members are to be laid over.
        res.set_header("X-State-Base", asked);
        return http::writeJSONPieces(res, 200, std::move(*pieces), std::move(keep));
    }
    http::writeJSONPieces(res, 200, texts->pieces(own), std::move(keep));
}

}  // namespace qmk
