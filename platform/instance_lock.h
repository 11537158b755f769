// One program per data folder: an exclusive lock on a file that also holds
// the running program's address.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qmk::platform {

class InstanceLock {
public:
    // nullopt when another process holds the lock (or the file cannot be opened;
    // then `error` says why).
    static std::optional<InstanceLock> acquire(const std::string& path, std::string* error = nullptr);
    InstanceLock(InstanceLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    ~InstanceLock();
    // Replaces the file's content (the address of this program).
    void publish(const std::string& content);

private:
    explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// What the holder published, read without taking the lock.
std::string readPublished(const std::string& path);

}  // namespace qmk::platform
