// The plain SHA-256 state functions are marked deprecated in OpenSSL 3 and
// kept; PBKDF2 below needs a state it can copy without allocating.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>

#include "platform/crypto.h"

namespace qmk::platform {

// PBKDF2-HMAC-SHA256 over the plain SHA-256 state: the key's inner and outer
// pad states are made once and copied for each round, so a round is two
// compressions and no allocation. OpenSSL's own PBKDF2 allocates a digest
// context or more per round, which costs more than the hashing in a build
// whose allocator is instrumented, and sign-in runs it 60,000 times.
std::optional<std::string> pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t rounds,
                                            std::size_t keyLength) {
    if (rounds == 0 || keyLength == 0 || keyLength > INT_MAX) return std::nullopt;
    unsigned char key[SHA256_CBLOCK] = {};
    if (password.size() > SHA256_CBLOCK) {
        SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
    } else {
        std::memcpy(key, password.data(), password.size());
    }
    SHA256_CTX inner, outer;
    unsigned char pad[SHA256_CBLOCK];
    SHA256_Init(&inner);
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x36;
    SHA256_Update(&inner, pad, sizeof pad);
    SHA256_Init(&outer);
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x5c;
    SHA256_Update(&outer, pad, sizeof pad);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);

    auto hmac = [&](const unsigned char* a, std::size_t an, const unsigned char* b, std::size_t bn,
                    unsigned char out[SHA256_DIGEST_LENGTH]) {
        SHA256_CTX c = inner;
        SHA256_Update(&c, a, an);
        if (bn) SHA256_Update(&c, b, bn);
        SHA256_Final(out, &c);
        c = outer;
        SHA256_Update(&c, out, SHA256_DIGEST_LENGTH);
        SHA256_Final(out, &c);
        OPENSSL_cleanse(&c, sizeof c);
    };

    std::string derived(keyLength, '\0');
    unsigned char u[SHA256_DIGEST_LENGTH], t[SHA256_DIGEST_LENGTH];
    for (std::uint32_t block = 1, done = 0; done < keyLength; ++block) {
        const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                        static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        hmac(reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), index, sizeof index, u);
        std::memcpy(t, u, sizeof t);
        for (std::uint32_t r = 1; r < rounds; ++r) {
            hmac(u, sizeof u, nullptr, 0, u);
            for (std::size_t i = 0; i < sizeof t; ++i) t[i] ^= u[i];
        }
        const std::size_t n = std::min<std::size_t>(sizeof t, keyLength - done);
        std::memcpy(derived.data() + done, t, n);
        done += static_cast<std::uint32_t>(n);
    }
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    return derived;
}

std::optional<std::string> secureRandom(std::size_t n) {
    std::string out(n, '\0');
    if (n > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        return std::nullopt;
    return out;
}

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // Without a digest context nothing can be stored safely.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const char* data, std::size_t n) {
    if (n) EVP_DigestUpdate(state_->ctx, data, n);
}

std::string Sha256::digest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace qmk::platform
