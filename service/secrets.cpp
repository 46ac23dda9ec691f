// SHA256_Transform, the compression alone, is what the prepared HMAC states
// below need; OpenSSL 3 marks it deprecated but keeps it.
#define OPENSSL_API_COMPAT 10101

#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <stdexcept>

namespace vemo::service {

namespace {

constexpr const char *kScheme = "pbkdf2-sha256";
// The salt is 16 random bytes, stored as 32 hex characters.
constexpr size_t kSaltBytes = 16;
// This is the length of a PBKDF2-SHA256 block, which verifyPassword requires of a stored hash.
constexpr size_t kHashBytes = 32;

// The SHA-256 state after one block of the key XORed with `pad`.
SHA256_CTX keyedState(const unsigned char (&key)[SHA256_CBLOCK], unsigned char pad)
{
    unsigned char block[SHA256_CBLOCK];
    for (size_t i = 0; i < sizeof block; ++i)
        block[i] = key[i] ^ pad;
    SHA256_CTX state;
    SHA256_Init(&state);
    SHA256_Update(&state, block, sizeof block);
    // The pad-masked key is wiped from the stack as soon as it has been absorbed.
    OPENSSL_cleanse(block, sizeof block);
    return state;
}

// One more block into a copy of `from`'s chaining value; the digest goes
// to the first 32 bytes of `block`, big-endian.
void compress(const SHA256_CTX &from, SHA256_CTX &work, unsigned char *block)
{
    // Only the chaining value is taken from `from`, so the prepared key states are never advanced,
    // and every call starts from the same keyed point.
    std::memcpy(work.h, from.h, sizeof work.h);
    SHA256_Transform(&work, block);
    // The digest overwrites bytes 0 to 31 of `block` and leaves bytes 32 to 63, the padding set up
    // once in pbkdf2Sha256, untouched, so the same buffer serves the next compression.
    for (size_t i = 0; i < 8; ++i) {
        block[4 * i] = (unsigned char)(work.h[i] >> 24);
        block[4 * i + 1] = (unsigned char)(work.h[i] >> 16);
        block[4 * i + 2] = (unsigned char)(work.h[i] >> 8);
        block[4 * i + 3] = (unsigned char)work.h[i];
    }
}

// This accepts lower-case hex only: an odd length, an upper-case digit or any other character
// gives false. An empty text gives true with an empty result.
bool fromHex(std::string_view hex, std::string &out)
{
    if (hex.size() % 2)
        return false;
    out.clear();
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = v(hex[i]), lo = v(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
    }
    return true;
}

} // namespace

std::string pbkdf2Sha256(std::string_view secret, std::string_view salt, int iterations)
{
    // The HMAC key block: a secret of up to 64 bytes is copied in with zero fill, and a longer one
    // is replaced by its 32-byte SHA-256.
    unsigned char key[SHA256_CBLOCK] = {};
    if (secret.size() > sizeof key)
        SHA256(reinterpret_cast<const unsigned char *>(secret.data()), secret.size(), key);
    else if (!secret.empty())
        std::memcpy(key, secret.data(), secret.size());
    // The inner (0x36) and outer (0x5c) states are computed once here and reused for every
    // iteration.
    SHA256_CTX inner = keyedState(key, 0x36), outer = keyedState(key, 0x5c), work;
    OPENSSL_cleanse(key, sizeof key);

    // U1 = HMAC(salt || INT(1)), the first 32 bytes of `block`.
    unsigned char block[SHA256_CBLOCK] = {};
    // This is the big-endian block index 1, the only block needed since the output is a single 32
    // bytes.
    static const unsigned char firstBlock[4] = {0, 0, 0, 1};
    work = inner;
    SHA256_Update(&work, salt.data(), salt.size());
    SHA256_Update(&work, firstBlock, sizeof firstBlock);
    SHA256_Final(block, &work);
    work = outer;
    SHA256_Update(&work, block, SHA256_DIGEST_LENGTH);
    SHA256_Final(block, &work);
    // Every later U is the HMAC of a 32-byte message: one block after the
    // key's, padded once here to its 768 bits.
    block[SHA256_DIGEST_LENGTH] = 0x80;
    // The 96 bytes hashed per HMAC half (64 bytes of key block plus 32 bytes of message) are 768
    // bits, 0x0300, whose high byte sits at offset 62. The 0x80 marker follows the message, and
    // the other bytes stay zero from initialisation.
    block[SHA256_CBLOCK - 2] = 0x03;
    std::string out(reinterpret_cast<const char *>(block), SHA256_DIGEST_LENGTH);
    // Each round computes U(i) from U(i-1) in `block` with two compressions and XORs it into the
    // running result. An iteration count of 1 or less returns U1 alone.
    for (int i = 1; i < iterations; ++i) {
        compress(inner, work, block);
        compress(outer, work, block);
        for (size_t j = 0; j < SHA256_DIGEST_LENGTH; ++j)
            out[j] = char(out[j] ^ block[j]);
    }
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&work, sizeof work);
    OPENSSL_cleanse(block, sizeof block);
    return out;
}

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
    // A zero count skips the generator and gives an empty text.
    if (count && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

std::string randomHex(size_t count)
{
    return toHex(randomBytes(count));
}

std::string randomPassword(size_t length)
{
    static const char symbols[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr unsigned n = sizeof(symbols) - 1;
    // The alphabet has 57 symbols, so the limit is 256 - 28 = 228. Bytes from 228 to 255 are
    // dropped, which leaves each symbol exactly four byte values.
    constexpr unsigned limit = 256 - 256 % n; // rejection keeps the choice uniform
    std::string out;
    while (out.size() < length) {
        // Each round draws twice the length in bytes; about 11% of them are rejected, so the outer
        // loop usually runs once.
        for (unsigned char b : randomBytes(length * 2)) {
            if (b < limit && out.size() < length)
                out += symbols[b % n];
        }
    }
    return out;
}

std::string toHex(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    return toHex(std::string_view(reinterpret_cast<const char *>(digest), sizeof digest));
}

std::string hashPassword(std::string_view secret, int iterations)
{
    const std::string salt = randomBytes(kSaltBytes);
    // The result looks like "pbkdf2-sha256$<iterations>$<32 hex>$<64 hex>", the layout that
    // verifyPassword splits on '$'.
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt) + "$"
        + toHex(pbkdf2Sha256(secret, salt, iterations));
}

bool verifyPassword(std::string_view secret, std::string_view record)
{
    // scheme$iterations$salt$hash
    size_t p1 = record.find('$');
    size_t p2 = p1 == std::string_view::npos ? p1 : record.find('$', p1 + 1);
    size_t p3 = p2 == std::string_view::npos ? p2 : record.find('$', p2 + 1);
    // Fewer than three '$' separators, or another scheme, fails. The hash part runs to the end, so
    // any later '$' in it makes fromHex fail.
    if (p3 == std::string_view::npos || record.substr(0, p1) != kScheme)
        return false;
    const std::string_view iterText = record.substr(p1 + 1, p2 - p1 - 1);
    // At most nine digits keeps the count within an int, since 999999999 is below 2^31.
    if (iterText.empty() || iterText.size() > 9)
        return false;
    int iterations = 0;
    for (char c : iterText) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    std::string salt, hash;
    // The salt may be of any even hex length, including empty, but the hash must decode to exactly
    // 32 bytes.
    if (iterations < 1 || !fromHex(record.substr(p2 + 1, p3 - p2 - 1), salt)
        || !fromHex(record.substr(p3 + 1), hash) || hash.size() != kHashBytes)
        return false;
    return equalConstantTime(pbkdf2Sha256(secret, salt, iterations), hash);
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    // Only the content comparison is constant in time; texts of different lengths return false at
    // once.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace vemo::service
