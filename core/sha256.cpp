#include "core/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace qmk {

struct SHA256Stream::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

SHA256Stream::SHA256Stream() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // Without a digest context nothing can be stored safely.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

SHA256Stream::~SHA256Stream() = default;
SHA256Stream::SHA256Stream(SHA256Stream&&) noexcept = default;
SHA256Stream& SHA256Stream::operator=(SHA256Stream&&) noexcept = default;

void SHA256Stream::update(const char* data, std::size_t n) {
    if (n) EVP_DigestUpdate(state_->ctx, data, n);
}

std::string SHA256Stream::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

std::string sha256Hex(std::string_view data) {
    SHA256Stream s;
    s.update(data.data(), data.size());
    return s.hexDigest();
}

}  // namespace qmk
