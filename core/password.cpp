/*
 * Checks and hashes passwords, makes session tokens and slows down repeated failed attempts. A
 * stored hash carries its own round count and salt, so verifyPassword splits it, derives a key of
 * the same length from the offered password and compares the two. strengthenedHash reads the same
 * form and hands over to hashPassword when the rounds are too few. The failure counter stands
 * apart: it keeps its entries in memory under its own mutex, and expects waitLeft before an
 * attempt and failed or succeeded after it.
 */
#include "core/password.h"

#include <climits>
#include <optional>

#include "core/text.h"
#include "platform/crypto.h"

namespace qmk {

namespace {

const char kHexDigits[] = "0123456789abcdef";

std::string toHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are read as unsigned so that b >> 4 stays within 0 to 15; a negative char would
    // index before the table.
    for (unsigned char b : bytes) {
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 15]);
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd length or a character that is no hex digit gives nullopt. Empty text gives an empty
// string, which splitHash accepts for the salt but not for the key.
std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

}  // namespace

Result<void> validatePassword(std::string_view password) {
    if (password.size() < 8) return fail("Password must be at least 8 characters");
    bool upper = false, lower = false, digit = false;
    // Only ASCII letters and digits count towards the three classes; other bytes are allowed but
    // satisfy none of them.
    for (char c : password) {
        upper |= c >= 'A' && c <= 'Z';
        lower |= c >= 'a' && c <= 'z';
        digit |= c >= '0' && c <= '9';
    }
    if (!upper || !lower || !digit) return fail("Password must contain uppercase, lowercase and number");
    return {};
}

std::string pbkdf2SHA256(std::string_view password, std::string_view salt, int rounds, std::size_t keyLength) {
    if (rounds <= 0 || keyLength == 0 || keyLength > INT_MAX || password.size() > INT_MAX || salt.size() > INT_MAX)
        return {};
    auto key = platform::pbkdf2HmacSha256(password, salt, static_cast<std::uint32_t>(rounds), keyLength);
    // A failed derivation gives the same empty string as bad parameters; hashPassword tests for
    // it, and verifyPassword fails on the differing length.
    return key ? std::move(*key) : std::string();
}

Result<std::string> secureRandomBytes(std::size_t n) {
    auto bytes = platform::secureRandom(n);
    if (!bytes) return fail("secure random source failed");
    return std::move(*bytes);
}

Result<std::string> hashPassword(std::string_view password) {
    auto salt = secureRandomBytes(kPasswordSaltBytes);
    if (!salt) return std::unexpected(salt.error());
    std::string key = pbkdf2SHA256(password, *salt, kPasswordRounds, kPasswordKeyBytes);
    if (key.empty()) return fail("password key derivation failed");
    return "pbkdf2$" + std::to_string(kPasswordRounds) + "$" + toHex(*salt) + "$" + toHex(key);
}

namespace {

// The parts of a well-formed hash.
struct HashParts {
    int rounds = 0;
    std::string salt, key;
};

std::optional<HashParts> splitHash(std::string_view hash) {
    std::string_view parts[4];
    std::size_t count = 0, start = 0;
    for (;;) {
        std::size_t dollar = hash.find('$', start);
        std::string_view part = hash.substr(start, dollar == std::string_view::npos ? std::string_view::npos : dollar - start);
        // A fifth field is refused before it could be written past the end of the array.
        if (count == 4) return std::nullopt;
        parts[count++] = part;
        if (dollar == std::string_view::npos) break;
        start = dollar + 1;
    }
    if (count != 4 || parts[0] != "pbkdf2") return std::nullopt;
    auto rounds = parseInt(parts[1]);
    // Round counts past an int were never written.
    if (!rounds || *rounds <= 0 || *rounds > INT_MAX) return std::nullopt;
    auto salt = fromHex(parts[2]);
    auto want = fromHex(parts[3]);
    // An empty key has to be refused here: pbkdf2SHA256 returns an empty string for length 0,
    // which would compare equal to it for every password.
    if (!salt || !want || want->empty()) return std::nullopt;
    return HashParts{static_cast<int>(*rounds), std::move(*salt), std::move(*want)};
}

}  // namespace

bool verifyPassword(std::string_view hash, std::string_view password) {
    auto parts = splitHash(hash);
    if (!parts) return false;
    std::string got = pbkdf2SHA256(password, parts->salt, parts->rounds, parts->key.size());
    return got.size() == parts->key.size() && constantTimeEqual(got, parts->key);
}

std::optional<std::string> strengthenedHash(std::string_view hash, std::string_view password) {
    // The password is not checked against the hash here, so this must follow a successful
    // verifyPassword; otherwise a wrong password would get a valid new hash.
    auto parts = splitHash(hash);
    if (!parts || parts->rounds >= kPasswordRounds) return std::nullopt;
    auto made = hashPassword(password);
    if (!made) return std::nullopt;
    return std::move(*made);
}

std::string_view dummyPasswordHash() {
    // Built once and kept, so the returned view stays valid. Each byte takes two hex digits: 32
    // for the salt and 64 for the key, which splitHash accepts, so the full rounds are run.
    static const std::string hash =
        "pbkdf2$" + std::to_string(kPasswordRounds) + "$" + std::string(2 * kPasswordSaltBytes, '0') + "$" +
        std::string(2 * kPasswordKeyBytes, '0');
    return hash;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Every byte is looked at, whatever the first difference; volatile keeps
    // the compiler from ending the loop early.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

namespace {
constexpr auto kForgetFailuresAfter = std::chrono::minutes(15);
constexpr auto kLongestAttemptWait = std::chrono::seconds(60);
// Keys kept at most; past it the oldest quiet ones go, so guessed names
// cannot fill memory.
constexpr std::size_t kAttemptKeys = 4096;
}  // namespace

Clock::duration FailedAttempts::waitLeft(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return Clock::duration::zero();
    const auto at = now();
    // The age runs from the last failure. The longest wait is 60 seconds, far less than the 15
    // minutes, so dropping an entry never cuts a wait short.
    if (at - it->second.last > kForgetFailuresAfter) {
        entries_.erase(it);
        return Clock::duration::zero();
    }
    return it->second.notBefore > at ? it->second.notBefore - at : Clock::duration::zero();
}

void FailedAttempts::failed(const std::string& key) {
    std::lock_guard lock(mu_);
    const auto at = now();
    // The sweep walks the whole map, so it runs only when a new key meets a full one; keys already
    // present are counted without it.
    if (entries_.size() >= kAttemptKeys && !entries_.contains(key))
        std::erase_if(entries_, [&](const auto& e) { return at - e.second.last > kForgetFailuresAfter; });
    // If the sweep freed no room the new key is not recorded, which keeps the map within its
    // limit.
    if (entries_.size() >= kAttemptKeys && !entries_.contains(key)) return;
    Entry& e = entries_[key];
    // Stale entries are also reset here, since failed may be called without a waitLeft that would
    // have erased them.
    if (e.failures > 0 && at - e.last > kForgetFailuresAfter) e = Entry{};
    ++e.failures;
    e.last = at;
    // With free_ at 5, the 5th failure gives past = 1 and a wait of 1 second, the 6th 2 seconds,
    // and the 11th 1 << 6 = 64 seconds, cut to 60. Capping the shift at 6 keeps it in range
    // however many failures follow.
    const int past = e.failures - free_ + 1;
    if (past > 0) {
        const auto wait = std::chrono::seconds(1) * (1LL << std::min(past - 1, 6));
        e.notBefore = at + std::min<Clock::duration>(wait, kLongestAttemptWait);
    }
}

void FailedAttempts::succeeded(const std::string& key) {
    std::lock_guard lock(mu_);
    entries_.erase(key);
}

Result<std::string> newSessionToken() {
    auto raw = secureRandomBytes(kSessionTokenBytes);
    if (!raw) return std::unexpected(raw.error());
    // URL-safe Base64 without padding.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string encoded;
    // Reserves the padded length: 4 * ((32 + 2) / 3) = 44 for 32 bytes. Ten full groups give 40
    // characters and the last two bytes three more, so 43 are written.
    encoded.reserve(4 * ((raw->size() + 2) / 3));
    const auto* p = reinterpret_cast<const unsigned char*>(raw->data());
    std::size_t i = 0;
    for (; i + 3 <= raw->size(); i += 3) {
        std::uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
        for (int shift : {18, 12, 6, 0}) encoded.push_back(kAlphabet[(v >> shift) & 63]);
    }
    // One byte left over gives two characters and two bytes give three; the bits that are missing
    // count as zero.
    if (std::size_t rest = raw->size() - i; rest > 0) {
        std::uint32_t v = p[i] << 16 | (rest == 2 ? p[i + 1] << 8 : 0);
        encoded.push_back(kAlphabet[(v >> 18) & 63]);
        encoded.push_back(kAlphabet[(v >> 12) & 63]);
        if (rest == 2) encoded.push_back(kAlphabet[(v >> 6) & 63]);
    }
    return encoded;
}

}  // namespace qmk
