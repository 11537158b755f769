/*
 * Derives keys, draws random bytes and hashes data in pieces through Windows CNG. Key derivation
 * uses a provider opened for HMAC and the hash class a plain SHA-256 one; each is opened on first
 * use and shared from then on. The two free functions report failure as nullopt, while a hash that
 * cannot be created ends the process.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/crypto.h"

namespace qmk::platform {

namespace {

// One HMAC-SHA256 provider for the process; CNG algorithm handles may be
// used from several threads at once.
BCRYPT_ALG_HANDLE hmacSha256() {
    // The static runs its initialiser once, even with several threads arriving together. A failed
    // open is kept as null and not tried again, so each later derivation returns nullopt.
    static BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG)))
            h = nullptr;
        return h;
    }();
    return handle;
}

BCRYPT_ALG_HANDLE sha256Provider() {
    static BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
        return h;
    }();
    return handle;
}

}  // namespace

std::optional<std::string> pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t rounds,
                                            std::size_t keyLength) {
    BCRYPT_ALG_HANDLE prf = hmacSha256();
    if (!prf || rounds == 0 || keyLength == 0 || keyLength > ULONG_MAX || password.size() > ULONG_MAX ||
        salt.size() > ULONG_MAX)
        return std::nullopt;
    // CNG takes an empty password or salt only as a null pointer.
    auto bytes = [](std::string_view s) {
        return s.empty() ? nullptr : reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
    };
    std::string key(keyLength, '\0');
    // The casts to ULONG lose nothing because larger sizes were turned away above.
    if (!BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(prf, bytes(password), static_cast<ULONG>(password.size()), bytes(salt),
                                              static_cast<ULONG>(salt.size()), rounds,
                                              reinterpret_cast<PUCHAR>(key.data()), static_cast<ULONG>(keyLength), 0)))
        return std::nullopt;
    return key;
}

std::optional<std::string> secureRandom(std::size_t n) {
    std::string out(n, '\0');
    if (n > ULONG_MAX) return std::nullopt;
    // The null algorithm handle is valid only together with the system-preferred flag. Zero bytes
    // gives an empty string without a call.
    if (n > 0 && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::nullopt;
    return out;
}

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    // A moved-from Sha256 holds no State, so each hash handle is destroyed once.
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE alg = sha256Provider();
    // Without a hash nothing can be stored safely.
    if (!alg || !BCRYPT_SUCCESS(BCryptCreateHash(alg, &state_->hash, nullptr, 0, nullptr, 0, 0))) std::abort();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const char* data, std::size_t n) {
    while (n > 0) {
        // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
        BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), chunk, 0);
        data += chunk;
        n -= chunk;
    }
}

std::string Sha256::digest() {
    // The output length must equal the SHA-256 digest size, 32 bytes.
    std::string out(32, '\0');
    BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0);
    return out;
}

}  // namespace qmk::platform
