// Key derivation and the secure random source: OpenSSL on Linux, the
// system's CNG (bcrypt.dll) on Windows, so the program ships no crypto of
// its own and both builds derive the same keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qmk::platform {

// PBKDF2 with HMAC-SHA256; nullopt when the system refuses the parameters.
std::optional<std::string> pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t rounds,
                                            std::size_t keyLength);

// n bytes from the system's cryptographic random source; nullopt when it fails.
std::optional<std::string> secureRandom(std::size_t n);

// SHA-256 over bytes that arrive in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(const char* data, std::size_t n);
    // The 32 bytes of the digest; the hash is finished after it.
    std::string digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qmk::platform
