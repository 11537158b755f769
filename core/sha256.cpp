/*
 * Hashes bytes through the platform's SHA-256 object and spells the finished digest in lower-case
 * hex; the one-shot helper runs the same stream once over bytes held whole.
 */
#include "core/sha256.h"

#include <cstdlib>

#include "platform/crypto.h"

namespace qmk {

struct SHA256Stream::State {
    platform::Sha256 hash;
};

SHA256Stream::SHA256Stream() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, since unique_ptr needs that to delete it.
SHA256Stream::~SHA256Stream() = default;
// A moved-from stream has no state, so nothing may be hashed with it until another stream is moved
// in.
SHA256Stream::SHA256Stream(SHA256Stream&&) noexcept = default;
SHA256Stream& SHA256Stream::operator=(SHA256Stream&&) noexcept = default;

void SHA256Stream::update(const char* data, std::size_t n) { state_->hash.update(data, n); }

std::string SHA256Stream::hexDigest() {
    const std::string digest = state_->hash.digest();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    // The unsigned type keeps the shift within 0 to 15: 0xAF gives 'a', then 'f'.
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

std::string sha256Hex(std::string_view data) {
    SHA256Stream s;
    s.update(data.data(), data.size());
    return s.hexDigest();
}

}  // namespace qmk
