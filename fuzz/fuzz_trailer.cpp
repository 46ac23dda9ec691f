// The upgrade tool's reader of a download's signed trailer. The first byte
// chooses what the rest is: with its low bit clear, the tail of a download
// after an executable of the smallest size; with it set, the release text of
// a trailer that is signed here with the target's own key, so that the
// reader gets past the signature.
#include "signature.h"

#include <QBuffer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vemo::upgrade;

namespace {

EVP_PKEY *privateKey = nullptr;
QByteArray privateKeyPem;
QByteArray publicKey;
QByteArray executable;

QByteArray littleEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xff);
    return out;
}

// The executable, then `text` in a trailer signed as the README lays it out.
QByteArray signedDownload(const QByteArray &text)
{
    const QByteArray length = littleEndian(quint64(text.size()), int(LengthBytes));
    unsigned char digest[64];
    unsigned int digestLen = 0;
    if (EVP_Digest(executable.constData(), size_t(executable.size()), digest, &digestLen, EVP_sha512(), nullptr) != 1)
        std::abort();
    const QByteArray message = QByteArray(SignatureMarker, MarkerBytes) + length + text
        + littleEndian(quint64(executable.size()), 8)
        + QByteArray(reinterpret_cast<const char *>(digest), int(digestLen));
    unsigned char sig[64];
    size_t sigLen = sizeof sig;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, privateKey) != 1
        || EVP_DigestSign(ctx, sig, &sigLen, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size()))
            != 1)
        std::abort();
    EVP_MD_CTX_free(ctx);
    return executable + text + length + QByteArray(reinterpret_cast<const char *>(sig), int(sigLen))
        + QByteArray(SignatureMarker, MarkerBytes);
}

// Both readers, in memory and on a device, come to the same verdict; an
// accepted download gives back the executable and a release that its text
// (`text`) names in one of the two orders.
Verdict check(const QByteArray &file, const QByteArray &text)
{
    QByteArray exe;
    ReleaseInfo release;
    const Verdict inMemory = verifySignedDownload(file, publicKey, &exe, &release);
    QByteArray copy = file;
    QBuffer device(&copy);
    if (!device.open(QIODevice::ReadOnly))
        std::abort();
    qint64 exeBytes = -1;
    ReleaseInfo fromDevice;
    if (verifySignedFile(device, publicKey, &exeBytes, &fromDevice) != inMemory)
        std::abort();
    if (inMemory == Verdict::Accepted) {
        if (exe != executable || exeBytes != executable.size() || fromDevice.version != release.version
            || fromDevice.platform != release.platform)
            std::abort();
        const QByteArray v = "version=" + release.version.toUtf8() + "\n";
        const QByteArray p = "platform=" + release.platform.toUtf8() + "\n";
        if (text != v + p && text != p + v)
            std::abort();
        if (!isVersionText(release.version))
            std::abort();
    }
    return inMemory;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unsigned char seed[32];
    for (int i = 0; i < 32; ++i)
        seed[i] = static_cast<unsigned char>(i * 7 + 1);
    privateKey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    unsigned char raw[32];
    size_t rawLen = sizeof raw;
    if (!privateKey || EVP_PKEY_get_raw_public_key(privateKey, raw, &rawLen) != 1)
        std::abort();
    publicKey = QByteArray(reinterpret_cast<const char *>(raw), int(rawLen));
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_PrivateKey(bio, privateKey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        std::abort();
    char *pem = nullptr;
    const long pemLen = BIO_get_mem_data(bio, &pem);
    privateKeyPem = QByteArray(pem, int(pemLen));
    BIO_free(bio);
    executable = QByteArray(MinimumExecutableBytes, 'x');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if ((data[0] & 1) == 0) {
        check(executable + rest, rest.size() >= FixedTrailerBytes ? rest.chopped(FixedTrailerBytes) : QByteArray());
        return 0;
    }
    const Verdict v = check(signedDownload(rest), rest);
    if (v != Verdict::Accepted && v != Verdict::BadRelease)
        std::abort();
    // A text in the signing command's own form is accepted exactly when that
    // command signs its release, and then the two downloads are the same.
    const QList<QByteArray> lines = rest.endsWith('\n') ? rest.chopped(1).split('\n') : QList<QByteArray>();
    if (lines.size() == 2 && lines[0].startsWith("version=") && lines[1].startsWith("platform=")) {
        const ReleaseInfo release{QString::fromUtf8(lines[0].mid(8)), QString::fromUtf8(lines[1].mid(9))};
        const QByteArray byTool = signExecutable(executable, release, privateKeyPem);
        if (byTool.isEmpty() != (v != Verdict::Accepted))
            std::abort();
        if (!byTool.isEmpty() && byTool != signedDownload(rest))
            std::abort();
    }
    return 0;
}
