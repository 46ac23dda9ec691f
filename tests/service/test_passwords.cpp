// Password hashes: the service's PBKDF2-HMAC-SHA256 gives OpenSSL's result,
// so records stored before and after read the same.
#include "secrets.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string openSslPbkdf2(const std::string &secret, const std::string &salt, int iterations)
{
    std::string out(32, '\0');
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), reinterpret_cast<const unsigned char *>(salt.data()),
                                int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                                reinterpret_cast<unsigned char *>(out.data())),
              1);
    return out;
}

TEST(ServicePasswords, Pbkdf2EqualsOpenSsl)
{
    struct Case {
        std::string secret, salt;
        int iterations;
    };
    const std::string digest = "5ebe2294ecd0e0f08eab7690d2a6ee69"; // a login digest as sent
    const Case cases[] = {
        {digest, std::string(16, '\x5a'), 1},
        {digest, std::string(16, '\x5a'), 2},
        {digest, "salt", 4096},
        {"", "", 3},                                                    // empty key and salt
        {std::string(64, 'k'), "s", 5},                                 // a key of exactly one block
        {std::string(65, 'k'), "s", 5},                                 // longer keys are hashed first
        {std::string(200, '\xff'), std::string(100, '\x01'), 7},        // a salt longer than a block
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096}, // bytes past a zero count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secret.size());
        SCOPED_TRACE(c.iterations);
        EXPECT_EQ(vemo::service::toHex(vemo::service::pbkdf2Sha256(c.secret, c.salt, c.iterations)),
                  vemo::service::toHex(openSslPbkdf2(c.secret, c.salt, c.iterations)));
    }
}

TEST(ServicePasswords, ARecordOfOpenSslsHashVerifies)
{
    const std::string salt = vemo::service::randomBytes(16);
    const std::string digest = "0f0e0d0c0b0a09080706050403020100";
    const std::string record = "pbkdf2-sha256$10000$" + vemo::service::toHex(salt) + "$"
        + vemo::service::toHex(openSslPbkdf2(digest, salt, 10000));
    EXPECT_TRUE(vemo::service::verifyPassword(digest, record));
    EXPECT_FALSE(vemo::service::verifyPassword("0f0e0d0c0b0a09080706050403020101", record));
    // And a record the service writes is OpenSSL's hash of its salt.
    const std::string mine = vemo::service::hashPassword(digest, 10000);
    const std::string mineSalt = mine.substr(20, 32);
    std::string saltBytes;
    for (size_t i = 0; i < mineSalt.size(); i += 2)
        saltBytes += char(std::stoi(mineSalt.substr(i, 2), nullptr, 16));
    EXPECT_EQ(mine.substr(53), vemo::service::toHex(openSslPbkdf2(digest, saltBytes, 10000)));
}

} // namespace
