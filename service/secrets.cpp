#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace vemo::service {

namespace {

constexpr const char *kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string pbkdf2(std::string_view secret, std::string_view salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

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

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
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
    constexpr unsigned limit = 256 - 256 % n; // rejection keeps the choice uniform
    std::string out;
    while (out.size() < length) {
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
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt) + "$"
        + toHex(pbkdf2(secret, salt, iterations));
}

bool verifyPassword(std::string_view secret, std::string_view record)
{
    // scheme$iterations$salt$hash
    size_t p1 = record.find('$');
    size_t p2 = p1 == std::string_view::npos ? p1 : record.find('$', p1 + 1);
    size_t p3 = p2 == std::string_view::npos ? p2 : record.find('$', p2 + 1);
    if (p3 == std::string_view::npos || record.substr(0, p1) != kScheme)
        return false;
    const std::string_view iterText = record.substr(p1 + 1, p2 - p1 - 1);
    if (iterText.empty() || iterText.size() > 9)
        return false;
    int iterations = 0;
    for (char c : iterText) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    std::string salt, hash;
    if (iterations < 1 || !fromHex(record.substr(p2 + 1, p3 - p2 - 1), salt)
        || !fromHex(record.substr(p3 + 1), hash) || hash.size() != kHashBytes)
        return false;
    return equalConstantTime(pbkdf2(secret, salt, iterations), hash);
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace vemo::service
