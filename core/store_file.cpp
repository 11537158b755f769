#include "core/store_file.h"

#include <thread>

namespace qmk {

DurableFile::DurableFile(std::string path) : path_(std::move(path)), tmp_(path_ + ".tmp") {
    auto file = platform::OutputFile::create(tmp_, "open");
    if (!file) {
        error_ = file.error();
        return;
    }
    file_ = std::move(*file);
    created_ = true;
}

DurableFile::~DurableFile() {
    stopWriter();
    if (committed_) return;
    // A save that failed or was given up leaves no half-written copy.
    file_.reset();
    if (created_) (void)platform::removeFile(tmp_);
}

void DurableFile::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
    writer_.join();
}

std::string DurableFile::take(std::string piece) {
    std::lock_guard lock(mu_);
    if (!writer_.joinable() && file_) writer_ = std::thread([this] { writeQueued(); });
    if (!piece.empty()) queue_.push_back(std::move(piece));
    cv_.notify_all();
    if (spare_.empty()) return {};
    std::string b = std::move(spare_.back());
    spare_.pop_back();
    return b;
}

void DurableFile::writeQueued() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        std::string piece = std::move(queue_.front());
        queue_.pop_front();
        bool failed = error_.has_value();
        lock.unlock();
        std::optional<std::string> error;
        if (!failed) error = writeAll(piece);
        lock.lock();
        if (error && !error_) error_ = std::move(error);
        // Buffers of the encoder's own size come back for its next pieces.
        if (piece.capacity() <= 2 * json::Encoder::kPieceBytes && spare_.size() < 2) {
            piece.clear();
            spare_.push_back(std::move(piece));
        }
    }
}

std::optional<std::string> DurableFile::writeAll(std::string_view bytes) {
    return file_->write(bytes.data(), bytes.size());
}

Result<void> DurableFile::write(std::string_view bytes) {
    if (file_ && !error_) error_ = writeAll(bytes);
    return commit();
}

Result<void> DurableFile::commit() {
    stopWriter();
    if (error_) return fail(*error_);
    if (!file_) return fail("write " + tmp_ + ": file is closed");
    // Data and the size that reads it back; the timestamps need not wait.
    if (auto err = file_->sync()) return fail(*err);
    auto err = file_->close();
    file_.reset();
    if (err) return fail(*err);
    if (auto renamed = platform::replaceFile(tmp_, path_)) return fail(*renamed);
    committed_ = true;
    return {};
}

Result<void> writeFileDurably(const std::string& path, std::string_view bytes) {
    return DurableFile(path).write(bytes);
}

FileRead readWholeFile(const std::string& path, platform::MappedFile& out, std::string& error) {
    return platform::MappedFile::open(path, json::kParsePadding, out, error);
}

std::uint64_t StoreFileBase::enlistLocked() {
    stampLocked();
    ++revision_;
    std::lock_guard q(queueMu_);
    std::uint64_t mine = ++numbered_;
    waiting_.insert(mine);
    return mine;
}

void StoreFileBase::settle(std::uint64_t upTo, const std::string* error) {
    if (upTo <= settled_) return;
    if (error) {
        std::size_t waiters = 0;
        for (auto it = waiting_.upper_bound(settled_); it != waiting_.end() && *it <= upTo; ++it) ++waiters;
        if (waiters > 0) failures_.push_back(Failure{settled_ + 1, upTo, *error, waiters});
    }
    settled_ = upTo;
    settled_cv_.notify_all();
}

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

void StoreFileBase::dropChangesLocked(const std::string& message) {
    revertLocked();
    ++revision_;
    std::lock_guard q(queueMu_);
    // Memory now holds none of the changes numbered so far.
    settle(numbered_, &message);
}

Result<void> StoreFileBase::save(std::unique_lock<std::shared_mutex>& lock) {
    const std::uint64_t mine = enlistLocked();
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
        {
            std::lock_guard q(queueMu_);
            if (settled_ >= mine || writing_ || dropPending_) continue;
            writing_ = true;
            upTo = numbered_;
        }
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
                continue;
            }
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

Result<void> StoreFileBase::saveLocked() {
    stampLocked();
    ++revision_;
    std::unique_lock q(queueMu_);
    // A writer still busy is past its read lock (this caller holds the write
    // lock), so it finishes without waiting for us.
    settled_cv_.wait(q, [&] { return !writing_; });
    if (dropPending_) {
        std::string message = std::move(*dropPending_);
        dropPending_.reset();
        q.unlock();
        dropChangesLocked(message);
        return fail(message);
    }
    const std::uint64_t mine = ++numbered_;
    writing_ = true;
    q.unlock();
    DurableFile file(filePath());
    Result<void> written = encodeLocked(file);
    if (written) written = file.commit();
    q.lock();
    writing_ = false;
    if (written) {
        settle(mine, nullptr);
        return written;
    }
    q.unlock();
    dropChangesLocked(written.error().message);
    return written;
}

void StoreFileBase::holdFileLocked() {
    std::unique_lock q(queueMu_);
    settled_cv_.wait(q, [&] { return !writing_; });
    if (!dropPending_) return;
    std::string message = std::move(*dropPending_);
    dropPending_.reset();
    q.unlock();
    dropChangesLocked(message);
}

Result<DerivedTexts::Shared> DerivedTexts::getLocked(std::uint64_t revision, std::int64_t key,
                                                   const std::function<Result<Texts>()>& make) {
    std::lock_guard lock(mu_);
    if (texts_ && revision_ == revision && key_ == key) return texts_;
    // The old texts go first: replies still being sent keep them alive.
    texts_.reset();
    auto made = make();
    if (!made) return std::unexpected(made.error());
    texts_ = std::make_shared<const Texts>(std::move(*made));
    revision_ = revision;
    key_ = key;
    return texts_;
}

}  // namespace qmk
