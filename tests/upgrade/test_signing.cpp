#include "upgradetestkit.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vemo::upgrade;
using namespace upgradetest;

namespace {

int runSign(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(VEMOSIGN_PATH), args);
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(UpgradeSigning, SignedFileIsExecutableSignatureAndMarker)
{
    const QByteArray exe = executableBytes(60000);
    const QByteArray file = signWith(exe, publisherPem());
    ASSERT_EQ(file.size(), exe.size() + 64 + 8);
    EXPECT_TRUE(file.startsWith(exe));
    EXPECT_TRUE(file.endsWith("VMUPSIG1"));

    QByteArray out;
    EXPECT_EQ(verifySignedDownload(file, publisherKey(), &out), Verdict::Accepted);
    EXPECT_EQ(out, exe);
    // A build without a publisher key accepts nothing.
    EXPECT_EQ(verifySignedDownload(file, QByteArray()), Verdict::NoPublisherKey);
    EXPECT_EQ(verifySignedDownload(file, publicKeyOfPrivateKey(otherPem())), Verdict::BadSignature);
}

TEST(UpgradeSigning, PublicKeyHexMustBeSixtyFourHexDigits)
{
    const QByteArray key = publisherKey();
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(publicKeyFromHex(QString::fromLatin1(key.toHex())), key);
    EXPECT_EQ(publicKeyFromHex(QString::fromLatin1(key.toHex().toUpper())), key);
    EXPECT_TRUE(publicKeyFromHex(QString()).isEmpty());
    EXPECT_TRUE(publicKeyFromHex(QString::fromLatin1(key.toHex().left(62))).isEmpty());
    EXPECT_TRUE(publicKeyFromHex(QString::fromLatin1(key.toHex().left(63)) + u'g').isEmpty());
    EXPECT_TRUE(signExecutable("x", "not a key").isEmpty());
}

TEST(UpgradeSigning, ReleaseCommandSignsWhatTheToolAccepts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = dir.filePath(QStringLiteral("release.pem"));
    const QString exe = dir.filePath(QStringLiteral("vemoledger"));
    const QString out = dir.filePath(QStringLiteral("vemoledger.fmy"));

    ASSERT_EQ(runSign({QStringLiteral("genkey"), key}), 0);
    EXPECT_EQ(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_NE(runSign({QStringLiteral("genkey"), key}), 0) << "an existing key is never overwritten";

    QByteArray hex;
    ASSERT_EQ(runSign({QStringLiteral("pubkey"), key}, &hex), 0);
    const QByteArray pub = publicKeyFromHex(QString::fromLatin1(hex.trimmed()));
    ASSERT_EQ(pub.size(), 32);

    const QByteArray bytes = executableBytes(70000, 'r');
    ASSERT_TRUE(writeFile(exe, bytes));
    ASSERT_EQ(runSign({QStringLiteral("sign"), key, exe, out}), 0);
    QByteArray payload;
    EXPECT_EQ(verifySignedDownload(readFile(out), pub, &payload), Verdict::Accepted);
    EXPECT_EQ(payload, bytes);
    EXPECT_EQ(runSign({QStringLiteral("verify"), QString::fromLatin1(hex.trimmed()), out}), 0);
    EXPECT_NE(runSign({QStringLiteral("verify"), QString::fromLatin1(publisherKey().toHex()), out}), 0);
}
