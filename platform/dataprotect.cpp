/*
 * Keeps per-user secrets encrypted at rest. protect loads the key file, creating or replacing it
 * when it is missing or exposed, then encrypts with AES-256-GCM and returns Base64. unprotect
 * decodes the Base64 and decrypts values that start with the version byte; any other value is
 * taken only if it is plain text. libcrypto is resolved at run time into one shared Crypto table
 * on first use. In memory, key bytes live only in Key objects, which wipe them when destroyed.
 */
#include "dataprotect.h"

#include "systemlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <string.h> // explicit_bzero
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo {

namespace {

// A blob is 1 + 12 + plaintext + 16 bytes, so an empty plaintext gives 29 bytes, the minimum that
// decrypt and unprotect accept.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr unsigned char kVersion = 1;
// Authenticated but never stored. Both encrypt and decrypt feed these bytes without the
// terminating NUL (sizeof - 1), so a blob made under another label fails its tag check.
constexpr char kAad[] = "vemo-dataprotect-1";

// libcrypto is loaded when a value is first protected or read back, not
// at start-up.
struct Crypto {
    // Each pointer's type comes from the OpenSSL header declaration, so calls through it are
    // type-checked. Every pointer stays null until it is resolved.
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex = nullptr;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex = nullptr;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm = nullptr;
    decltype(&::RAND_bytes) RAND_bytes = nullptr;
    // True only when every symbol resolved; createKey, encrypt and decrypt refuse to run
    // otherwise.
    bool loaded = false;

    Crypto()
    {
        static SystemLibrary library(VEMO_CRYPTO_SONAME);
        // The && chain stops at the first symbol that fails to resolve, leaving the later pointers
        // null and loaded false.
        loaded = library.resolve("EVP_CIPHER_CTX_ctrl", EVP_CIPHER_CTX_ctrl)
                 && library.resolve("EVP_CIPHER_CTX_free", EVP_CIPHER_CTX_free)
                 && library.resolve("EVP_CIPHER_CTX_new", EVP_CIPHER_CTX_new)
                 && library.resolve("EVP_DecryptFinal_ex", EVP_DecryptFinal_ex)
                 && library.resolve("EVP_DecryptInit_ex", EVP_DecryptInit_ex)
                 && library.resolve("EVP_DecryptUpdate", EVP_DecryptUpdate)
                 && library.resolve("EVP_EncryptFinal_ex", EVP_EncryptFinal_ex)
                 && library.resolve("EVP_EncryptInit_ex", EVP_EncryptInit_ex)
                 && library.resolve("EVP_EncryptUpdate", EVP_EncryptUpdate)
                 && library.resolve("EVP_aes_256_gcm", EVP_aes_256_gcm)
                 && library.resolve("RAND_bytes", RAND_bytes);
    }
};

// Function-local static, so the library is looked up on first use, and the language runs the
// initialisation once even with concurrent first callers.
const Crypto &crypto()
{
    static const Crypto loaded;
    return loaded;
}

// The mutex guards only this override string.
QMutex folderMutex;
QString folderOverride;

// Key bytes that wipe themselves.
struct Key {
    unsigned char bytes[kKeySize];
    bool valid = false;
    // explicit_bzero is not dropped as a dead store, so the key bytes are cleared on every exit
    // path, early returns included.
    ~Key() { explicit_bzero(bytes, sizeof bytes); }
};

// Retries reads interrupted by a signal. End of file before n bytes, or any other error, gives
// false, so a file that shrinks after fstat cannot yield a partial key.
bool readAll(int fd, unsigned char *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool writeAll(int fd, const unsigned char *buf, size_t n)
{
    size_t put = 0;
    while (put < n) {
        const ssize_t w = ::write(fd, buf + put, n - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        put += size_t(w);
    }
    return true;
}

// Exposed means the wrong owner or any group or other permission bit. Damaged covers everything
// else, including a symlink, a non-regular file, a wrong size or an open error other than ENOENT.
enum class KeyState { Ok, Missing, Exposed, Damaged };

// Reads the key file: a regular file of exactly 32 bytes, not a link, of
// this user and readable by no one else ("Exposed" otherwise: never used).
KeyState loadKey(const QByteArray &path, Key &key)
{
    key.valid = false;
    // O_NOFOLLOW makes open fail on a symlink, which lands in Damaged. O_NONBLOCK keeps a FIFO at
    // the path from blocking the open; S_ISREG then rejects it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? KeyState::Missing : KeyState::Damaged;
    struct stat st {};
    KeyState state = KeyState::Damaged;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Owner and mode are checked before size, so a readable key of any size is Exposed and is
        // replaced. For example, mode 0640 is Exposed, while 0600 or 0400 passes.
        if (st.st_uid != ::geteuid() || (st.st_mode & 077))
            state = KeyState::Exposed;
        else if (st.st_size == kKeySize && readAll(fd, key.bytes, kKeySize))
            state = KeyState::Ok;
    }
    ::close(fd);
    key.valid = state == KeyState::Ok;
    return state;
}

// Creates the parents with default permissions but the key folder itself with mode 0700, less the
// umask. An existing folder is used without checking its mode. EEXIST covers another process
// creating the folder between the exists check and mkdir.
bool ensureFolder(const QString &folder)
{
    QDir dir(folder);
    if (dir.exists())
        return true;
    const QString parent = QFileInfo(dir.absolutePath()).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray native = QFile::encodeName(dir.absolutePath());
    return ::mkdir(native.constData(), 0700) == 0 || errno == EEXIST;
}

// Writes a new random key beside the final name and links it into place, so
// that a reader never sees half a key and two writers do not overwrite each
// other: the loser reads the winner's key. An exposed key is replaced.
bool createKey(const QString &folder, const QByteArray &path, Key &key, bool replace)
{
    if (!crypto().loaded || !ensureFolder(folder))
        return false;
    Key fresh;
    if (crypto().RAND_bytes(fresh.bytes, kKeySize) != 1)
        return false;
    // The temporary file is in the same folder, so link and rename stay on one file system.
    // mkstemp fills in the XXXXXX in place, which is why tmp must be writable.
    QByteArray tmp = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".dataprotect.key.XXXXXX")));
    const int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0)
        return false;
    // fsync puts the bytes on disk before any name points at them.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, fresh.bytes, kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    // An exposed key is swapped out atomically by rename. Otherwise link fails with EEXIST when
    // another process placed a key first, which is not an error. The temporary name is removed
    // either way.
    if (ok && replace)
        ok = ::rename(tmp.constData(), path.constData()) == 0;
    else if (ok && ::link(tmp.constData(), path.constData()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmp.constData());
    // Reading back, rather than using fresh, yields the key that won the race and rechecks its
    // owner and mode.
    return ok && loadKey(path, key) == KeyState::Ok;
}

// The older form held the password's text in plain Base64: only text
// without control characters is taken as one.
bool isPlainText(const QByteArray &bytes)
{
    // The UTF-8 round trip rejects invalid sequences, which fromUtf8 would turn into U+FFFD. The
    // loop also rejects U+FFFD, C0 controls and DEL. Empty bytes pass.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0xfffd)
            return false;
    }
    return true;
}

// A fresh random nonce on each call means the same plaintext never gives the same blob. Encryption
// writes straight into the blob, which is sized up front.
bool encrypt(const Key &key, const QByteArray &plain, QByteArray &blob)
{
    if (!crypto().loaded)
        return false;
    unsigned char nonce[kNonceSize];
    if (crypto().RAND_bytes(nonce, kNonceSize) != 1)
        return false;
    EVP_CIPHER_CTX *ctx = crypto().EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    blob.resize(1 + kNonceSize + plain.size() + kTagSize);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    out[0] = kVersion;
    memcpy(out + 1, nonce, kNonceSize);
    unsigned char *ct = out + 1 + kNonceSize;
    int len = 0;
    // GCM is a stream mode, so the update must produce exactly plain.size() bytes and Final none.
    // The tag then goes right after the ciphertext.
    bool ok = crypto().EVP_EncryptInit_ex(ctx, crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
              && crypto().EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.bytes, nonce) == 1
              && crypto().EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kAad),
                                   int(sizeof kAad - 1)) == 1
              && crypto().EVP_EncryptUpdate(ctx, ct, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                                   int(plain.size())) == 1
              && len == plain.size() && crypto().EVP_EncryptFinal_ex(ctx, ct + len, &len) == 1 && len == 0
              && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, ct + plain.size()) == 1;
    crypto().EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Short blobs and other versions are rejected before OpenSSL is touched. ctLen may be 0, for an
// empty secret.
bool decrypt(const Key &key, const QByteArray &blob, QByteArray &plain)
{
    if (!crypto().loaded || blob.size() < 1 + kNonceSize + kTagSize
        || static_cast<unsigned char>(blob.at(0)) != kVersion)
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const unsigned char *nonce = in + 1;
    const unsigned char *ct = nonce + kNonceSize;
    const int ctLen = int(blob.size()) - 1 - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    // The tag is the last 16 bytes. It is copied because the ctrl call takes a non-const pointer.
    memcpy(tag, ct + ctLen, kTagSize);

    EVP_CIPHER_CTX *ctx = crypto().EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    QByteArray out(ctLen, Qt::Uninitialized);
    auto *pt = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    // GCM checks the tag in DecryptFinal_ex: a wrong key, altered bytes or another AAD make it
    // fail. The output is kept only when it returns 1.
    bool ok = crypto().EVP_DecryptInit_ex(ctx, crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
              && crypto().EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.bytes, nonce) == 1
              && crypto().EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kAad),
                                   int(sizeof kAad - 1)) == 1
              && crypto().EVP_DecryptUpdate(ctx, pt, &len, ct, ctLen) == 1 && len == ctLen
              && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1
              && crypto().EVP_DecryptFinal_ex(ctx, pt + len, &len) == 1;
    crypto().EVP_CIPHER_CTX_free(ctx);
    // Plaintext that failed authentication is wiped instead of returned.
    if (ok)
        plain = out;
    else
        explicit_bzero(out.data(), size_t(out.size()));
    return ok;
}

} // namespace

// The lock is released before the environment and standard-path lookups.
QString dataProtectionFolder()
{
    {
        QMutexLocker lock(&folderMutex);
        if (!folderOverride.isEmpty())
            return folderOverride;
    }
    const QString env = qEnvironmentVariable("VEMO_DATA_PROTECTION_DIR");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vemo");
}

void setDataProtectionFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}

QString dataProtectionKeyFile()
{
    return QDir(dataProtectionFolder()).filePath(QStringLiteral("dataprotect.key"));
}

// *ok is cleared first so that every early return reports failure; ok may be null.
QString protect(const QByteArray &plain, bool *ok)
{
    if (ok)
        *ok = false;
    const QString folder = dataProtectionFolder();
    const QByteArray path = QFile::encodeName(dataProtectionKeyFile());
    Key key;
    const KeyState state = loadKey(path, key);
    // A missing key is created and an exposed one replaced; a damaged one
    // (or a link) is left for the user to see.
    if (state == KeyState::Damaged || (state != KeyState::Ok && !createKey(folder, path, key, state == KeyState::Exposed)))
        return QString();
    QByteArray blob;
    if (!encrypt(key, plain, blob))
        return QString();
    if (ok)
        *ok = true;
    // Base64 is ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(blob.toBase64());
}

QByteArray unprotect(const QString &text, bool *wasProtected)
{
    if (wasProtected)
        *wasProtected = false;
    // A strict decode turns malformed Base64 into an empty result. Characters outside Latin-1
    // become '?', which also fails decoding.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    const QByteArray &bytes = *decoded;
    // No plain text can start with byte 1, because isPlainText rejects control characters, so the
    // two forms cannot be confused.
    if (bytes.size() >= 1 + kNonceSize + kTagSize && static_cast<unsigned char>(bytes.at(0)) == kVersion) {
        Key key;
        QByteArray plain;
        // The key file is only read here, never created. A missing, exposed or damaged key gives
        // the same empty result as a failed decryption.
        if (loadKey(QFile::encodeName(dataProtectionKeyFile()), key) != KeyState::Ok || !decrypt(key, bytes, plain))
            return QByteArray();
        if (wasProtected)
            *wasProtected = true;
        return plain;
    }
    return isPlainText(bytes) ? bytes : QByteArray();
}

} // namespace vemo
