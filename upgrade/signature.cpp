/*
 * Signs executables and checks signed downloads in the trailer layout the header describes, using
 * OpenSSL's Ed25519 and SHA-512. Signing and checking both build the signed message with
 * signedMessage. That function reads the executable through a ReadAt callback, so the same code
 * serves an in-memory buffer and an open file read in pieces. verifyWith checks the trailer's
 * bounds first, then the signature, and only then parses the release text. It fills the
 * out-parameters only on Accepted.
 */
#include "signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

namespace vemo::upgrade {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Reports only the oldest queued OpenSSL error, prefixed with what, then empties the queue so
// later calls start clean.
QString opensslError(const char *what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QString::fromUtf8(what);
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(buf));
}

// A readable private key of any type other than Ed25519 is discarded, so callers see the same null
// result as for unreadable PEM.
Pkey readPrivateKey(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return {};
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

using ReadAt = std::function<bool(qint64 offset, qint64 length, QByteArray &out)>;

// Writes the low bytes bytes of value, lowest first; for example, 0x0102 with 4 bytes gives 02 01
// 00 00.
QByteArray littleEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xff);
    return out;
}

// Walks from the highest byte down, so the bytes 02 01 00 00 give 0x0102, matching littleEndian.
quint32 readLittleEndian32(const char *p)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

bool isPlatformText(const QString &platform)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_.-]{1,64}$"));
    return pattern.match(platform).hasMatch();
}

QByteArray releaseText(const ReleaseInfo &release)
{
    return "version=" + release.version.toUtf8() + "\nplatform=" + release.platform.toUtf8() + "\n";
}

// Accepts exactly one version and one platform line, in either order, and the text must end in a
// newline. A duplicate key, an unknown key, a line without '=', a bad value or a missing key all
// fail; "version=1.0\nplatform=linux\n" passes.
bool parseReleaseText(const QByteArray &text, ReleaseInfo &release)
{
    if (!text.endsWith('\n'))
        return false;
    bool version = false, platform = false;
    // The final newline is dropped before splitting, so no empty trailing line is produced; the
    // text "\n" still gives one empty line and fails.
    for (const QByteArray &line : text.left(text.size() - 1).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (eq < 0)
            return false;
        if (key == "version" && !version) {
            release.version = QString::fromUtf8(value);
            version = isVersionText(release.version);
            if (!version)
                return false;
        } else if (key == "platform" && !platform) {
            release.platform = QString::fromUtf8(value);
            platform = isPlatformText(release.platform);
            if (!platform)
                return false;
        } else {
            return false;
        }
    }
    return version && platform;
}

// What the signature covers (see the header), with the executable read in pieces.
bool signedMessage(const QByteArray &length, const QByteArray &text, qint64 exeSize, const ReadAt &readAt,
                   QByteArray &message)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1)
        return false;
    // The executable is hashed one MiB at a time, so a file-backed reader never holds it whole; a
    // size of zero hashes nothing.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk;
    for (qint64 at = 0; at < exeSize; at += kChunk) {
        if (!readAt(at, std::min(kChunk, exeSize - at), chunk)
            || EVP_DigestUpdate(ctx.get(), chunk.constData(), size_t(chunk.size())) != 1)
            return false;
    }
    unsigned char digest[64];
    unsigned int digestLen = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLen) != 1 || digestLen != sizeof digest)
        return false;
    // Field order must match the layout described in the header, or signatures made here will not
    // verify.
    message = QByteArray(SignatureMarker, MarkerBytes) + length + text + littleEndian(quint64(exeSize), 8)
              + QByteArray(reinterpret_cast<const char *>(digest), int(digestLen));
    return true;
}

Verdict verifyWith(qint64 size, const ReadAt &readAt, const QByteArray &publisherKey, qint64 *executableBytes,
                   ReleaseInfo *release)
{
    // An Ed25519 public key is 32 raw bytes; any other length, including an empty built-in key,
    // rejects everything.
    if (publisherKey.size() != 32)
        return Verdict::NoPublisherKey;
    QByteArray tail;
    // The fixed trailer is 4 + 64 + 8 = 76 bytes; a file shorter than that, or one not ending in
    // the marker, counts as unsigned.
    if (size < FixedTrailerBytes || !readAt(size - FixedTrailerBytes, FixedTrailerBytes, tail)
        || !tail.endsWith(QByteArrayView(SignatureMarker, MarkerBytes)))
        return Verdict::Unsigned;
    const quint32 textLen = readLittleEndian32(tail.constData());
    // The text length is checked against the cap and the space left in the file before any
    // subtraction, so exeSize below can never be negative.
    if (textLen > MaxReleaseTextBytes || size - FixedTrailerBytes < qint64(textLen))
        return Verdict::BadRelease;
    // For example, a file of 100000 bytes with a 30-byte text leaves 100000 - 76 - 30 = 99894
    // bytes of executable.
    const qint64 exeSize = size - FixedTrailerBytes - textLen;
    if (exeSize < MinimumExecutableBytes)
        return Verdict::TooSmall;
    QByteArray text, message;
    if (!readAt(exeSize, textLen, text) || !signedMessage(tail.left(LengthBytes), text, exeSize, readAt, message))
        return Verdict::BadSignature;

    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(publisherKey.constData()),
                                         size_t(publisherKey.size())));
    MdCtx ctx(EVP_MD_CTX_new());
    const auto *sig = reinterpret_cast<const unsigned char *>(tail.constData() + LengthBytes);
    const bool good = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), sig, size_t(SignatureBytes),
                            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
    // Clears whatever OpenSSL queued during a failed check, so it cannot show up in a later
    // opensslError message.
    ERR_clear_error();
    if (!good)
        return Verdict::BadSignature;
    ReleaseInfo info;
    // The release text is parsed only once the signature holds, so a signed but malformed text
    // gives BadRelease.
    if (!parseReleaseText(text, info))
        return Verdict::BadRelease;
    if (executableBytes)
        *executableBytes = exeSize;
    if (release)
        *release = info;
    return Verdict::Accepted;
}

// The returned reader refers to bytes, so it may only be used while bytes exists; each caller here
// uses it within one call.
ReadAt memoryReader(const QByteArray &bytes)
{
    return [&bytes](qint64 offset, qint64 length, QByteArray &out) {
        if (offset < 0 || length < 0 || offset + length > bytes.size())
            return false;
        out = bytes.mid(offset, length);
        return true;
    };
}

} // namespace

bool isVersionText(const QString &version)
{
    // Allows at most nine digits per part, so compareVersions' toLongLong can never overflow.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return pattern.match(version).hasMatch();
}

int compareVersions(const QString &a, const QString &b)
{
    // Missing parts count as zero, and parts compare as numbers, so "1.10" is newer than "1.9".
    const QStringList x = a.split(u'.'), y = b.split(u'.');
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = i < x.size() ? x[i].toLongLong() : 0;
        const qint64 q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

Verdict verifySignedDownload(const QByteArray &file, const QByteArray &publisherKey, QByteArray *executable,
                             ReleaseInfo *release)
{
    qint64 exeSize = 0;
    const Verdict v = verifyWith(file.size(), memoryReader(file), publisherKey, &exeSize, release);
    // The executable is copied out only on Accepted; on any other verdict the caller's buffer is
    // left unchanged.
    if (v == Verdict::Accepted && executable)
        *executable = file.left(exeSize);
    return v;
}

Verdict verifySignedFile(QIODevice &file, const QByteArray &publisherKey, qint64 *executableBytes,
                         ReleaseInfo *release)
{
    // A failed seek or a short read fails the check, so a truncated file cannot pass.
    const ReadAt readAt = [&file](qint64 offset, qint64 length, QByteArray &out) {
        if (!file.seek(offset))
            return false;
        out = file.read(length);
        return out.size() == length;
    };
    return verifyWith(file.size(), readAt, publisherKey, executableBytes, release);
}

QByteArray publicKeyFromHex(const QString &hex)
{
    // Length and characters are checked first, so fromHex only ever sees 32 well-formed byte
    // pairs.
    if (hex.size() != 64)
        return {};
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

QByteArray signExecutable(const QByteArray &executable, const ReleaseInfo &release, const QByteArray &privateKeyPem,
                          QString *error)
{
    // The release is checked with the same rules verification applies, so every trailer made here
    // can be parsed back.
    if (!isVersionText(release.version) || !isPlatformText(release.platform)) {
        if (error)
            *error = QStringLiteral("version must be dotted numbers and platform lower-case letters, digits, _ . -");
        return {};
    }
    Pkey key = readPrivateKey(privateKeyPem);
    if (!key) {
        if (error)
            *error = opensslError("not an Ed25519 private key");
        return {};
    }
    const QByteArray text = releaseText(release);
    const QByteArray length = littleEndian(quint64(text.size()), int(LengthBytes));
    QByteArray message;
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char sig[SignatureBytes];
    size_t sigLen = sizeof sig;
    // Messages are built exactly as during verification, and a signature of any length other than
    // 64 bytes counts as a failure.
    if (!signedMessage(length, text, executable.size(), memoryReader(executable), message) || !ctx
        || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size())) != 1
        || sigLen != sizeof sig) {
        if (error)
            *error = opensslError("signing failed");
        return {};
    }
    // Appends the trailer in the order verifyWith reads it: text, length, signature, then the
    // marker last.
    QByteArray out = executable;
    out.append(text);
    out.append(length);
    out.append(reinterpret_cast<const char *>(sig), SignatureBytes);
    out.append(SignatureMarker, MarkerBytes);
    return out;
}

QByteArray signExecutable(const QByteArray &executable, const QByteArray &privateKeyPem, QString *error)
{
    return signExecutable(executable, builtInRelease(), privateKeyPem, error);
}

QByteArray publicKeyOfPrivateKey(const QByteArray &privateKeyPem)
{
    Pkey key = readPrivateKey(privateKeyPem);
    if (!key) {
        // Empties the OpenSSL error queue on failure, since this function reports no error text.
        ERR_clear_error();
        return {};
    }
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &len) != 1 || len != sizeof raw) {
        ERR_clear_error();
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(raw), int(len));
}

QByteArray generatePrivateKeyPem()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        return {};
    Bio bio(BIO_new(BIO_s_mem()));
    // Passing no cipher writes the key unencrypted; the data is copied into the result before the
    // memory BIO is freed.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(len));
}

} // namespace vemo::upgrade
