#include "core/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qmk {

namespace {

std::string errnoText(const std::string& op, const std::string& path) {
    return op + " " + path + ": " + std::strerror(errno);
}

}  // namespace

Result<void> writeFileDurably(const std::string& path, std::string_view bytes) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errnoText("open", tmp));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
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
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errnoText("rename", tmp));
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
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
        Result<void> written = encodeLocked(buffer_);
        read.unlock();
        if (written) written = writeFileDurably(filePath(), buffer_);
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
    Result<void> written = encodeLocked(buffer_);
    if (written) written = writeFileDurably(filePath(), buffer_);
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
