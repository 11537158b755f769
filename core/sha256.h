// SHA-256 over bytes that arrive in pieces (files streamed to disk).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qmk {

class SHA256Stream {
public:
    SHA256Stream();
    ~SHA256Stream();
    SHA256Stream(SHA256Stream&&) noexcept;
    SHA256Stream& operator=(SHA256Stream&&) noexcept;

    void update(const char* data, std::size_t n);
    // Lower-case hexadecimal, 64 characters; the stream is finished after it.
    std::string hexDigest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of bytes held whole.
std::string sha256Hex(std::string_view data);

}  // namespace qmk
