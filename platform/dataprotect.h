#pragma once

#include <QByteArray>
#include <QString>

namespace vemo {

// Per-user data protection: AES-256-GCM under a random key kept in a file of
// mode 0600 in the user's config folder ("<config>/vemo/dataprotect.key").
// The protected form is Base64 of: version byte | 12-byte nonce | ciphertext
// | 16-byte tag.

// Encrypts the bytes; creates the key file when there is none, and replaces
// one that others could read or that another user owns. Empty, with *ok
// false, when no key can be had (a damaged key file is left as it is).
QString protect(const QByteArray &plain, bool *ok = nullptr);

// Decrypts a protected value; *wasProtected tells that it was one. A value
// that has the protected form but does not decrypt under this user's key
// gives nothing. Any other value is the plain Base64 of a text (the older
// form), taken only when it is text without control characters.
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
