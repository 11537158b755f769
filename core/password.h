// Password rule, password hashes and session tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qmk {

inline constexpr int kPasswordRounds = 60000;
inline constexpr std::size_t kPasswordSaltBytes = 16;
inline constexpr std::size_t kPasswordKeyBytes = 32;
inline constexpr std::size_t kSessionTokenBytes = 32;

// The first rule the password breaks, as the message the user sees.
Result<void> validatePassword(std::string_view password);

// "pbkdf2$60000$<salt hex>$<key hex>" with a fresh random salt; fails only
// when the random source does.
Result<std::string> hashPassword(std::string_view password);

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

}  // namespace qmk
