// Password rule, password hashes and session tokens.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/clock.h"
#include "core/error.h"

namespace qmk {

// What guidance asks of PBKDF2-SHA256 now. Hashes of earlier, smaller
// counts still verify and are made again at their next sign-in.
inline constexpr int kPasswordRounds = 600000;
inline constexpr std::size_t kPasswordSaltBytes = 16;
inline constexpr std::size_t kPasswordKeyBytes = 32;
inline constexpr std::size_t kSessionTokenBytes = 32;

// The first rule the password breaks, as the message the user sees.
Result<void> validatePassword(std::string_view password);

// "pbkdf2$600000$<salt hex>$<key hex>" with a fresh random salt; fails only
// when the random source does.
Result<std::string> hashPassword(std::string_view password);

// A new hash of the password when `hash` (which it matched) was made with
// fewer rounds than new hashes get; nullopt when it needs none (or the
// random source failed: the old hash serves on).
std::optional<std::string> strengthenedHash(std::string_view hash, std::string_view password);

// A well-formed hash of today's rounds that no password matches in
// practice: checked when no user's hash is, so an unknown user name costs
// what a wrong password does.
std::string_view dummyPasswordHash();

// True when the hash is well formed and was made from this password. The
// key comparison takes the same time whichever bytes differ.
bool verifyPassword(std::string_view hash, std::string_view password);

// PBKDF2 with HMAC-SHA256; empty when the parameters are out of range.
std::string pbkdf2SHA256(std::string_view password, std::string_view salt, int rounds, std::size_t keyLength);

// 32 random bytes in URL-safe Base64 without padding (43 characters).
Result<std::string> newSessionToken();

// Bytes from the secure random source.
Result<std::string> secureRandomBytes(std::size_t n);

// Equal strings, in a time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// Failed attempts by key (a user name, a client): from the `free`th failure
// on, each one makes the key's next attempt wait twice as long as the one
// before, from one second up to a minute. A success, or a quarter of an
// hour without a failure, starts the key afresh.
class FailedAttempts {
public:
    explicit FailedAttempts(int free) : free_(free) {}
    // How long an attempt for the key must still wait; zero when it may go.
    Clock::duration waitLeft(const std::string& key);
    void failed(const std::string& key);
    void succeeded(const std::string& key);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last{};
        Clock::time_point notBefore{};
    };
    int free_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace qmk
