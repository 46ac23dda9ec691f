#pragma once

#include <QByteArray>
#include <QString>

namespace vemo::upgrade {

// A signed download is the new executable followed by a 64-byte Ed25519
// signature over the executable and an 8-byte marker.
inline constexpr qsizetype SignatureBytes = 64;
inline constexpr char SignatureMarker[] = "VMUPSIG1";
inline constexpr qsizetype MarkerBytes = sizeof(SignatureMarker) - 1;
inline constexpr qsizetype TrailerBytes = SignatureBytes + MarkerBytes;
// Smallest executable that is accepted.
inline constexpr qsizetype MinimumExecutableBytes = 60000;

enum class Verdict {
    Accepted,
    NoPublisherKey, // the tool was built without a key: nothing is accepted
    Unsigned,       // no marker at the end
    TooSmall,       // the executable has fewer than MinimumExecutableBytes
    BadSignature,   // the signature does not verify with the publisher key
};

// Checks a signed download against the publisher's raw 32-byte public key.
// On Accepted, `executable` (when given) receives the executable part.
Verdict verifySignedDownload(const QByteArray &file, const QByteArray &publisherKey,
                             QByteArray *executable = nullptr);

// Raw public key from 64 hex digits; empty when the text is not that.
QByteArray publicKeyFromHex(const QString &hex);

// The executable with its signature and marker appended, signed with a
// private key in PEM form. Empty, with `error` set, when the key is unusable.
QByteArray signExecutable(const QByteArray &executable, const QByteArray &privateKeyPem,
                          QString *error = nullptr);

// Raw public key of a private key in PEM form; empty when unusable.
QByteArray publicKeyOfPrivateKey(const QByteArray &privateKeyPem);

// A new Ed25519 private key in PEM (PKCS#8) form.
QByteArray generatePrivateKeyPem();

} // namespace vemo::upgrade
