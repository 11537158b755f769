/*
 * Holds an flock on a file for as long as its descriptor is open, and keeps the holder's published
 * text in that same file. acquire() comes first, then publish() on the lock it gave;
 * readPublished() needs no lock, so it may find the file still empty. Closing the descriptor gives
 * up the lock but leaves the file in place.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/instance_lock.h"

namespace qmk::platform {

std::optional<InstanceLock> InstanceLock::acquire(const std::string& path, std::string* error) {
    // No O_TRUNC here: it would wipe the running holder's address before the lock is even tried.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // An empty error means another process holds the lock; any text means a real failure.
        if (error) *error = errno == EWOULDBLOCK ? "" : std::string("lock ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    // An address left by an earlier run is stale: a second start must wait
    // for this program's own, not open a window on a dead port.
    if (::ftruncate(fd, 0) != 0) {
        if (error) *error = "truncate " + path + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void InstanceLock::publish(const std::string& content) {
    int fd = static_cast<int>(handle_);
    // Emptied first, so shorter content leaves no tail of the old.
    if (::ftruncate(fd, 0) != 0) return;
    if (::pwrite(fd, content.data(), content.size(), 0) < 0) return;
    ::fsync(fd);
}

std::string readPublished(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // At most 512 bytes come back; a missing, empty or unreadable file gives an empty string.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace qmk::platform
