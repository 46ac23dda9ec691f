#pragma once

#include <QByteArray>
#include <QString>

namespace vemo {

// Per-user data protection: AES-256-GCM under a random key kept in a file of
// mode 0600 in the user's config folder ("<config>/vemo/dataprotect.key").
// The protected form is Base64 of: version byte | 12-byte nonce | ciphertext
// | 16-byte tag.

// Encrypts the bytes; creates the key file when there is none. Empty, with
// *ok false, when no key can be had.
QString protect(const QByteArray &plain, bool *ok = nullptr);

// Decrypts a protected value. A value that does not decrypt under this
// user's key is read as the plain Base64 text of the bytes (the older form);
// *wasProtected tells which of the two it was.
QByteArray unprotect(const QString &text, bool *wasProtected = nullptr);

// Folder of the key file. Set by setDataProtectionFolder, else by the
// environment variable VEMO_DATA_PROTECTION_DIR, else the user's config
// folder + "/vemo".
QString dataProtectionFolder();
// Empty restores the default (for tests).
void setDataProtectionFolder(const QString &folder);
// Full path of the key file.
QString dataProtectionKeyFile();

} // namespace vemo
