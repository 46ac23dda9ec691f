#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace vemo::upgrade {

// A signed download is the new executable followed by a trailer:
//   release text | its length (4 bytes, little-endian) | signature (64) | marker (8)
// The release text is UTF-8 lines "version=V" and "platform=P". The Ed25519
// signature covers the marker, the length, the release text, the
// executable's length (8 bytes, little-endian) and the SHA-512 of the
// executable, so that no executable is accepted for another version or
// platform than the one it was signed for.
inline constexpr qsizetype SignatureBytes = 64;
inline constexpr char SignatureMarker[] = "VMUPSIG2";
inline constexpr qsizetype MarkerBytes = sizeof(SignatureMarker) - 1;
inline constexpr qsizetype LengthBytes = 4;
inline constexpr qsizetype FixedTrailerBytes = LengthBytes + SignatureBytes + MarkerBytes;
inline constexpr qsizetype MaxReleaseTextBytes = 1024;
// Smallest executable that is accepted.
inline constexpr qsizetype MinimumExecutableBytes = 60000;

struct ReleaseInfo {
    QString version;  // dotted numbers, such as "1.0.0"
    QString platform; // such as "linux-x86_64"
};

// The version and platform this build signs for and installs.
ReleaseInfo builtInRelease();

// Dotted whole numbers, one to four of them.
bool isVersionText(const QString &version);
// Negative, zero or positive as a is older than, the same as or newer than b
// (both version texts; "1.2" and "1.2.0" are the same).
int compareVersions(const QString &a, const QString &b);

enum class Verdict {
    Accepted,
    NoPublisherKey, // the tool was built without a key: nothing is accepted
    Unsigned,       // no marker at the end (also the trailer of earlier builds)
    TooSmall,       // the executable has fewer than MinimumExecutableBytes
    BadSignature,   // the signature does not verify with the publisher key
    BadRelease,     // the trailer's release text is malformed
};

// Checks a signed download against the publisher's raw 32-byte public key.
// On Accepted, `executable` and `release` (when given) receive the
// executable part and what it was signed for.
Verdict verifySignedDownload(const QByteArray &file, const QByteArray &publisherKey,
                             QByteArray *executable = nullptr, ReleaseInfo *release = nullptr);

// The same check on an open file, read in pieces (never whole). On Accepted,
// `executableBytes` is the length of the executable at the file's start.
Verdict verifySignedFile(QIODevice &file, const QByteArray &publisherKey, qint64 *executableBytes,
                         ReleaseInfo *release = nullptr);

// Raw public key from 64 hex digits; empty when the text is not that.
QByteArray publicKeyFromHex(const QString &hex);

// The executable with its trailer appended, signed with a private key in
// PEM form for the given release (this build's when not given). Empty, with
// `error` set, when the key or the release is unusable.
QByteArray signExecutable(const QByteArray &executable, const ReleaseInfo &release, const QByteArray &privateKeyPem,
                          QString *error = nullptr);
QByteArray signExecutable(const QByteArray &executable, const QByteArray &privateKeyPem,
                          QString *error = nullptr);

// Raw public key of a private key in PEM form; empty when unusable.
QByteArray publicKeyOfPrivateKey(const QByteArray &privateKeyPem);

// A new Ed25519 private key in PEM (PKCS#8) form.
QByteArray generatePrivateKeyPem();

} // namespace vemo::upgrade
