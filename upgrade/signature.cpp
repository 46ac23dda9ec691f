#include "signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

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

} // namespace

Verdict verifySignedDownload(const QByteArray &file, const QByteArray &publisherKey,
                             QByteArray *executable)
{
    if (publisherKey.size() != 32)
        return Verdict::NoPublisherKey;
    if (file.size() < TrailerBytes || !file.endsWith(QByteArrayView(SignatureMarker, MarkerBytes)))
        return Verdict::Unsigned;
    const qsizetype exeSize = file.size() - TrailerBytes;
    if (exeSize < MinimumExecutableBytes)
        return Verdict::TooSmall;

    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(publisherKey.constData()),
                                         size_t(publisherKey.size())));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx) {
        ERR_clear_error();
        return Verdict::BadSignature;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(file.constData());
    const bool good = EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), data + exeSize, size_t(SignatureBytes), data, size_t(exeSize)) == 1;
    ERR_clear_error();
    if (!good)
        return Verdict::BadSignature;
    if (executable)
        *executable = file.left(exeSize);
    return Verdict::Accepted;
}

QByteArray publicKeyFromHex(const QString &hex)
{
    if (hex.size() != 64)
        return {};
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

QByteArray signExecutable(const QByteArray &executable, const QByteArray &privateKeyPem, QString *error)
{
    Pkey key = readPrivateKey(privateKeyPem);
    if (!key) {
        if (error)
            *error = opensslError("not an Ed25519 private key");
        return {};
    }
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char sig[SignatureBytes];
    size_t sigLen = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), sig, &sigLen,
                          reinterpret_cast<const unsigned char *>(executable.constData()),
                          size_t(executable.size())) != 1
        || sigLen != sizeof sig) {
        if (error)
            *error = opensslError("signing failed");
        return {};
    }
    QByteArray out = executable;
    out.append(reinterpret_cast<const char *>(sig), SignatureBytes);
    out.append(SignatureMarker, MarkerBytes);
    return out;
}

QByteArray publicKeyOfPrivateKey(const QByteArray &privateKeyPem)
{
    Pkey key = readPrivateKey(privateKeyPem);
    if (!key) {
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
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(len));
}

} // namespace vemo::upgrade
