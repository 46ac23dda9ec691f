#pragma once

#include <string>
#include <string_view>

namespace vemo::service {

// Random bytes from OpenSSL's generator; throws when it fails.
std::string randomBytes(size_t count);
// Lower-case hexadecimal of count random bytes.
std::string randomHex(size_t count);
// A password of letters and digits without look-alikes (uniform choice).
std::string randomPassword(size_t length);

std::string toHex(std::string_view bytes);
std::string sha256Hex(std::string_view data);

// PBKDF2-HMAC-SHA256 of secret and salt, 32 bytes; the HMAC key's states
// are prepared once, so an iteration costs two SHA-256 compressions.
std::string pbkdf2Sha256(std::string_view secret, std::string_view salt, int iterations);

// Stored password record: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
// with a random 16-byte salt and a 32-byte PBKDF2-HMAC-SHA256 result.
std::string hashPassword(std::string_view secret, int iterations);
// Recomputes with the record's own salt and count; compares in constant time.
bool verifyPassword(std::string_view secret, std::string_view record);

// Constant-time comparison of two texts of equal length (false otherwise).
bool equalConstantTime(std::string_view a, std::string_view b);

} // namespace vemo::service
