/*
 * These tests cover vemo::protect and vemo::unprotect, which turn a secret into stored text under
 * a per-user key file and back again. The fixture points the key folder into a fresh temporary
 * directory for each test, so every key file starts new. The tests pin down the round trip and the
 * older plain base64 form, which is still read but reported with wasProtected false. They also
 * check that tampered values, values under another key and malformed values give nothing. Finally,
 * they fix the key file's shape on disk: 32 bytes, mode 0600, in a 0700 folder. A damaged key is
 * kept, while a key others can read is replaced.
 */
#include "dataprotect.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points the key file into a fresh folder for the test.
class DataProtect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder is two levels below the temporary directory and does not exist yet, so
        // protect must create it; its mode is checked later.
        vemo::setDataProtectionFolder(dir.filePath(QStringLiteral("cfg/vemo")));
    }
    // The folder is reset to empty so that the next test falls back to the normal lookup, which
    // reads VEMO_DATA_PROTECTION_DIR.
    void TearDown() override { vemo::setDataProtectionFolder(QString()); }

    QTemporaryDir dir;
};

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    return st.st_mode & 07777;
}

} // namespace

TEST_F(DataProtect, RoundTripOfChineseText)
{
    const QByteArray secret = QStringLiteral("密码Abc123！").toUtf8();
    bool ok = false;
    const QString stored = vemo::protect(secret, &ok);
    ASSERT_TRUE(ok);
    // The stored text neither contains the secret's plain base64 nor decodes back to the secret,
    // so it is not the old form.
    EXPECT_FALSE(stored.contains(QString::fromLatin1(secret.toBase64())));
    EXPECT_NE(QByteArray::fromBase64(stored.toLatin1()), secret);

    bool wasProtected = false;
    EXPECT_EQ(vemo::unprotect(stored, &wasProtected), secret);
    EXPECT_TRUE(wasProtected);
    // A fresh nonce each time: the same secret never gives the same text.
    EXPECT_NE(vemo::protect(secret), stored);
}

TEST_F(DataProtect, EmptySecretRoundTrips)
{
    bool wasProtected = false;
    // An empty secret still produces the protected form, not an empty string.
    EXPECT_EQ(vemo::unprotect(vemo::protect(QByteArray()), &wasProtected), QByteArray());
    EXPECT_TRUE(wasProtected);
}

TEST_F(DataProtect, OldPlainBase64FormIsStillRead)
{
    // A key file exists here, and plain base64 is still read as the old form.
    vemo::protect("make a key");
    const QByteArray password = QStringLiteral("旧密码pw").toUtf8();
    // wasProtected starts as true so the test can see unprotect set it to false.
    bool wasProtected = true;
    EXPECT_EQ(vemo::unprotect(QString::fromLatin1(password.toBase64()), &wasProtected), password);
    EXPECT_FALSE(wasProtected);
}

TEST_F(DataProtect, OldFormIsReadWithoutAnyKeyFile)
{
    bool wasProtected = true;
    EXPECT_EQ(vemo::unprotect(QStringLiteral("cHc="), &wasProtected), "pw");
    EXPECT_FALSE(wasProtected);
    // Reading the old form does not create a key file.
    EXPECT_FALSE(QFileInfo::exists(vemo::dataProtectionKeyFile()));
}

TEST_F(DataProtect, TamperedValueIsNotTakenAsProtected)
{
    const QString stored = vemo::protect("secret");
    QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
    // The test flips the lowest bit of the first byte, of byte 5, of the middle byte and of the
    // last byte. Each change must give nothing, and the value must not be read as the old form
    // either.
    for (int at : {0, 5, int(blob.size()) / 2, int(blob.size()) - 1}) {
        QByteArray bad = blob;
        bad[at] = char(bad[at] ^ 0x01);
        const QString text = QString::fromLatin1(bad.toBase64());
        bool wasProtected = true;
        EXPECT_TRUE(vemo::unprotect(text, &wasProtected).isEmpty()) << "byte " << at;
        EXPECT_FALSE(wasProtected) << "byte " << at;
    }
}

TEST_F(DataProtect, KeyFileIsPrivateToTheUser)
{
    vemo::protect("x");
    const QString key = vemo::dataProtectionKeyFile();
    ASSERT_TRUE(QFileInfo::exists(key));
    EXPECT_EQ(QFileInfo(key).size(), 32);
    EXPECT_EQ(modeOf(key), mode_t(0600));
    EXPECT_EQ(modeOf(vemo::dataProtectionFolder()), mode_t(0700));
}

TEST_F(DataProtect, AnotherKeyCannotDecrypt)
{
    const QString stored = vemo::protect("secret");
    // A second folder gets its own key, and a value made under the first key cannot be read there.
    vemo::setDataProtectionFolder(dir.filePath(QStringLiteral("other")));
    vemo::protect("second key");

    bool wasProtected = true;
    EXPECT_TRUE(vemo::unprotect(stored, &wasProtected).isEmpty());
    EXPECT_FALSE(wasProtected);
}

TEST_F(DataProtect, DamagedKeyFileIsNotReplaced)
{
    const QString key = vemo::dataProtectionKeyFile();
    const QString stored = vemo::protect("secret");
    {
        QFile f(key);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The key file is cut to 5 bytes. protect then fails with ok false instead of writing a
        // new key, and the file stays 5 bytes.
        f.write("short");
    }
    bool ok = true;
    EXPECT_TRUE(vemo::protect("again", &ok).isEmpty());
    EXPECT_FALSE(ok);
    bool wasProtected = true;
    vemo::unprotect(stored, &wasProtected);
    EXPECT_FALSE(wasProtected);
    EXPECT_EQ(QFileInfo(key).size(), 5);
}

TEST_F(DataProtect, ValueThatIsNeitherFormGivesNothing)
{
    vemo::protect("make a key");
    const QByteArray blob = QByteArray::fromBase64(vemo::protect("secret").toLatin1());
    // These are: a protected value one byte short, bytes with control characters, bytes that are
    // not valid UTF-8, text with a line break, and text that is not base64. None of them is taken
    // as either form.
    const QString cases[] = {
        QString::fromLatin1(blob.left(blob.size() - 1).toBase64()), // cut short
        QString::fromLatin1(QByteArray("\x01\x02\x03binary").toBase64()),
        QString::fromLatin1(QByteArray("\xff\xfe\x80").toBase64()), // not UTF-8
        QString::fromLatin1(QByteArray("pass\nword").toBase64()),
        QStringLiteral("not base64 at all!"),
    };
    for (const QString &text : cases) {
        bool wasProtected = true;
        EXPECT_TRUE(vemo::unprotect(text, &wasProtected).isEmpty()) << text.toStdString();
        EXPECT_FALSE(wasProtected) << text.toStdString();
    }
}

TEST_F(DataProtect, KeyFileOthersCanReadIsReplacedNotUsed)
{
    const QString key = vemo::dataProtectionKeyFile();
    // Each mode lets the group or others read or write the key. protect at the top of each pass
    // leaves a 0600 key before the mode is loosened.
    for (const mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0604), mode_t(0660)}) {
        SCOPED_TRACE(mode);
        const QString stored = vemo::protect("secret");
        QFile f(key);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), mode), 0);

        bool wasProtected = true;
        EXPECT_TRUE(vemo::unprotect(stored, &wasProtected).isEmpty());
        EXPECT_FALSE(wasProtected);

        // With the loose key, protect writes a new key with different bytes and mode 0600, and its
        // value then reads back.
        bool ok = false;
        const QString fresh = vemo::protect("again", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(modeOf(key), mode_t(0600));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_NE(f.readAll(), before);
        f.close();
        EXPECT_EQ(vemo::unprotect(fresh), "again");
    }
}

TEST_F(DataProtect, FifoInPlaceOfTheKeyFileDoesNotHang)
{
    vemo::protect("make the folder");
    const QByteArray path = QFile::encodeName(vemo::dataProtectionKeyFile());
    ::unlink(path.constData());
    // Opening a FIFO for reading blocks until a writer appears, so protect must fail with ok false
    // instead of waiting on it.
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    bool ok = true;
    EXPECT_TRUE(vemo::protect("x", &ok).isEmpty());
    EXPECT_FALSE(ok);
    // unprotect of a base64 value likewise returns nothing, without blocking.
    EXPECT_TRUE(vemo::unprotect(QStringLiteral("AQ") + QString(60, u'A')).isEmpty());
}

TEST_F(DataProtect, EnvironmentVariableNamesTheFolder)
{
    // The explicit folder is cleared first; otherwise it would take precedence over the
    // environment variable.
    vemo::setDataProtectionFolder(QString());
    const QString folder = dir.filePath(QStringLiteral("env"));
    qputenv("VEMO_DATA_PROTECTION_DIR", QFile::encodeName(folder));
    EXPECT_EQ(vemo::dataProtectionFolder(), folder);
    qunsetenv("VEMO_DATA_PROTECTION_DIR");
}
