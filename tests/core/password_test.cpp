/*
 * Checks the password rules, the PBKDF2 derivation, the stored hash text, session tokens and the
 * normalising of recovery values. A stored hash is one string of four fields joined by dollar
 * signs: the scheme, the rounds, the salt in hex and the key in hex. Known keys pin the derivation
 * first, and the later hash tests use it to build small one-round hashes by hand. The tests share
 * no state beyond the hex helper, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/accounts.h"
#include "core/password.h"

namespace qmk {
namespace {

// Gives two lower-case digits a byte, high half first. The bytes are read as unsigned char because
// a negative char would index before the table: 0xc3 must give 12 and 3, "c3".
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Length is judged before content: the empty string breaks both rules and gets the length message.
// Length counts characters, not bytes, and spaces count too, so "  Abc1  " reaches eight.
TEST(PasswordRule, FirstBrokenRuleIsTheMessage) {
    const std::string tooShort = "Password must be at least 8 characters";
    const std::string tooPlain = "Password must contain uppercase, lowercase and number";
    struct Case {
        std::string password;
        std::string error;  // empty: accepted
    } cases[] = {
        {"", tooShort},
        {"Abcdef1", tooShort},
        {"abcdefg1", tooPlain},
        {"ABCDEFG1", tooPlain},
        {"Abcdefgh", tooPlain},
        {"Abcdefg1", ""},
        {"  Abc1  ", ""},
        {"Ab1\xc3\xa9\xc3\xa9", tooShort},  // five characters, seven bytes
        {"Ab1\xc3\xa9\xc3\xa9\xc3\xa9", ""},  // three characters of two bytes each count six
        {"\xc3\x89\xc3\xa9\xc3\xa9\xc3\xa9" "1", tooPlain},  // letters outside A-Z do not count
    };
    for (const auto& c : cases) {
        auto r = validatePassword(c.password);
        // The error is read only when validation failed. A password accepted by mistake compares
        // as an empty message and so fails the check.
        if (c.error.empty())
            EXPECT_TRUE(r) << c.password;
        else
            EXPECT_EQ(r ? "" : r.error().message, c.error) << c.password;
    }
}

// The same keys from OpenSSL (Linux) and CNG (Windows).
TEST(PasswordHash, KnownKeysOfTheDerivation) {
    // Password and salt are std::string so that the row with zero bytes can give its lengths; a
    // plain literal would end at the first zero. The length is in bytes, and the key has two hex
    // digits for each. Lengths above 32 need more than one SHA-256 output: 100 bytes take three
    // whole ones and 4 bytes of a fourth.
    struct Case {
        std::string password, salt;
        int rounds;
        std::size_t length;
        const char* key;
    } cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
        {"", "salt", 1, 32, "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
        {"password", "", 1, 32, "c1256baca7814f092120090c85fee71c8c5e4551a4dc2b2e670b8fa41364b5cb"},
        // A password longer than a block is hashed to make the key; one of
        // exactly a block is not.
        {std::string(64, 'x') + std::string(36, 'y'), "salt", 2, 32,
         "e5b22de28d335e511132185387e6984e2a4ab10f439c64a4096fce29e5e58929"},
        {std::string(64, 'x'), "salt", 2, 32, "dd8fa7b308feaa9333ea55e991da1d5c56a362ad7223189930e314c831c53427"},
        {"password", "salt", 3, 100,
         "ad35240ac683febfaf3cd49d845473fbbbaa2437f5f82d5a415ae00ac76c6bfccf9a9b8d6d2fe4a1e700c4460b040dbed692c1cb"
         "85a747f35588c08930fcfc41ac48082086069b111a9c752f1856237f3af8adc86757f26c60870d3eb52a7c2060c3749b"},
        {"Pass\xc3\xa9word1 ", std::string(16, '\0'), 60000, 32,
         "439e59f8c977a2db4c76eb6554e4196c84274199c216fe1ec624a362bca62727"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(pbkdf2SHA256(c.password, c.salt, c.rounds, c.length)), c.key)
            << c.password << " / " << c.rounds;
    // A hash written by the other build signs in here.
    EXPECT_TRUE(verifyPassword(
        "pbkdf2$60000$000102030405060708090a0b0c0d0e0f$7784ef46bdc09fc8cdba63b8f797ef78ef7c5f40be26f91c39c33a0a8eafa8f5",
        "Secret123"));
}

// Only a hash of fewer rounds than today's is made again, and the new one
// is of today's rounds and matches the same password.
TEST(PasswordHash, WeakerHashesAreStrengthened) {
    const std::string old =
        "pbkdf2$60000$000102030405060708090a0b0c0d0e0f$7784ef46bdc09fc8cdba63b8f797ef78ef7c5f40be26f91c39c33a0a8eafa8f5";
    auto stronger = strengthenedHash(old, "Secret123");
    ASSERT_TRUE(stronger);
    EXPECT_TRUE(stronger->starts_with("pbkdf2$600000$"));
    EXPECT_TRUE(verifyPassword(*stronger, "Secret123"));
    // The hash is already at 600000 rounds, so there is nothing to replace it with; text that is
    // no hash gives nothing either.
    EXPECT_FALSE(strengthenedHash(*stronger, "Secret123"));
    EXPECT_FALSE(strengthenedHash("not a hash", "Secret123"));
    // The dummy carries the same round count as a new hash, so checking a password against it asks
    // for as many rounds as checking a real one.
    EXPECT_TRUE(dummyPasswordHash().starts_with("pbkdf2$600000$"));
    EXPECT_FALSE(verifyPassword(dummyPasswordHash(), "Secret123"));
}

TEST(PasswordHash, FormatAndRoundTrip) {
    auto a = hashPassword("Secret123");
    auto b = hashPassword("Secret123");
    ASSERT_TRUE(a && b);
    // 7 characters for "pbkdf2$", 7 for "600000$", 32 for a salt of 16 bytes, 1 for the separator
    // and 64 for a key of 32 bytes make 111.
    EXPECT_EQ(a->size(), 111u);
    EXPECT_TRUE(a->starts_with("pbkdf2$600000$"));
    // The search starts at 7 to skip the scheme name, whose letters are not all hex digits.
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef$", 7), std::string::npos) << *a;
    // The salt starts at 14, after the two prefixes, so the last separator stands at 46.
    EXPECT_EQ(a->find('$', 14), 14u + 32u);
    EXPECT_NE(*a, *b) << "each hash has its own salt";
    EXPECT_TRUE(verifyPassword(*a, "Secret123"));
    EXPECT_TRUE(verifyPassword(*b, "Secret123"));
    EXPECT_FALSE(verifyPassword(*a, "secret123"));
    EXPECT_FALSE(verifyPassword(*a, "Secret123 ")) << "passwords are not trimmed";
    EXPECT_FALSE(verifyPassword(*a, ""));
}

TEST(PasswordHash, MalformedHashesNeverMatch) {
    const std::string salt = "73616c74";  // "salt"
    const std::string key = hex(pbkdf2SHA256("password", "salt", 1, 32));
    // The well-formed hash has to match first; otherwise the rejections below could pass for a
    // reason other than the defect each one carries.
    ASSERT_TRUE(verifyPassword("pbkdf2$1$" + salt + "$" + key, "password"));
    // Hex digits in upper case and shorter keys are still read.
    std::string upper = key;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verifyPassword("pbkdf2$1$" + salt + "$" + upper, "password"));
    // Eight digits are 4 bytes. PBKDF2 output of a shorter length is the start of the longer one,
    // so the cut key still matches when only that many bytes are derived.
    EXPECT_TRUE(verifyPassword("pbkdf2$1$" + salt + "$" + key.substr(0, 8), "password"));
    EXPECT_TRUE(verifyPassword("pbkdf2$1$$" + hex(pbkdf2SHA256("password", "", 1, 32)), "password"))
        << "an empty salt is valid hexadecimal";
    // The cases cover missing, extra and empty fields, a wrong or upper-case scheme, and rounds
    // that are zero, negative, not a number or too large for a 32-bit int. The rest have an odd
    // number of hex digits or characters that are not hex; the last keeps the full 64 characters,
    // so its length alone does not give it away.
    for (const std::string& bad : std::vector<std::string>{
             "",
             "pbkdf2",
             "pbkdf2$1$" + salt,
             "pbkdf2$1$" + salt + "$" + key + "$",
             "pbkdf2$1$" + salt + "$",
             "sha256$1$" + salt + "$" + key,
             "PBKDF2$1$" + salt + "$" + key,
             "pbkdf2$0$" + salt + "$" + key,
             "pbkdf2$-1$" + salt + "$" + key,
             "pbkdf2$1x$" + salt + "$" + key,
             "pbkdf2$$" + salt + "$" + key,
             "pbkdf2$99999999999$" + salt + "$" + key,
             "pbkdf2$1$" + salt + "0$" + key,
             "pbkdf2$1$" + salt + "$" + key + "0",
             "pbkdf2$1$zz$" + key,
             "pbkdf2$1$" + salt + "$" + key.substr(0, 62) + "zz",
         })
        EXPECT_FALSE(verifyPassword(bad, "password")) << bad;
}

TEST(SessionToken, UrlSafeBase64OfThirtyTwoBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto t = newSessionToken();
        ASSERT_TRUE(t);
        // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters, without the
        // "=" padding.
        ASSERT_EQ(t->size(), 43u);
        ASSERT_EQ(t->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << *t;
        seen.insert(*t);
    }
    // A repeated token would leave the set smaller than the number of rounds.
    EXPECT_EQ(seen.size(), 200u);
}

// What remains is upper-case letters, digits, "@" and "."; spaces, "+", "-", "_" and "/" go. Input
// with nothing to keep gives an empty string, not an error.
TEST(RecoveryValue, Normalised) {
    // The long s literal is split before "ab" because a hex escape takes in every hex digit that
    // follows it.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  aaacx 1234-k ", "AAACX1234K"},
        {"27aaacx1234k1z5", "27AAACX1234K1Z5"},
        {"+91 98765-43210", "919876543210"},
        {"Accounts@Example.com", "ACCOUNTS@EXAMPLE.COM"},
        {"QM_01/2", "QM012"},
        {"\xc3\xa9t\xc3\xa9", "T"},   // letters outside A-Z are dropped, also after upper-casing
        {"\xc5\xbf" "ab", "SAB"},     // the long s upper-cases to S
        {"--- ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeRecoveryValue(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qmk
