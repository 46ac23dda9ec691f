/*
 * Tests the signed-download format and the tools around it. signExecutable appends four things to
 * the executable: a release text of version and platform lines, its 4-byte little-endian length, a
 * 64-byte signature and an 8-byte marker. verifySignedDownload checks that trailer in memory
 * against a 32-byte public key and returns a Verdict, and verifySignedFile must reach the same
 * verdict on a file. Further tests cover dotted version comparison, hex public keys, the separate
 * signing program run as a child process, and a download signed by an outside Python script.
 */
#include "upgradetestkit.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vemo::upgrade;
using namespace upgradetest;

namespace {

// Runs the signing program at VEMOSIGN_PATH and returns its exit code, or -1 when it does not
// finish within 30 seconds or ends by a crash; standard output is read only after it has finished.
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

// Returns false unless the file opens and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(UpgradeSigning, SignedFileIsExecutableReleaseTextSignatureAndMarker)
{
    const QByteArray exe = executableBytes(60000);
    const QByteArray text = "version=3.1.4\nplatform=linux-x86_64\n";
    const QByteArray file = signExecutable(exe, {QStringLiteral("3.1.4"), QStringLiteral("linux-x86_64")}, publisherPem());
    // Worked size: the release text is 14 + 22 = 36 bytes, so the file is 60000 + 36 + 4 + 64 + 8
    // = 60112 bytes.
    ASSERT_EQ(file.size(), exe.size() + text.size() + 4 + 64 + 8);
    EXPECT_TRUE(file.startsWith(exe));
    EXPECT_EQ(file.mid(exe.size(), text.size()), text);
    // The length field holds 36 (0x24) in little-endian order, the size of the release text just
    // before it.
    EXPECT_EQ(file.mid(exe.size() + text.size(), 4), QByteArray("\x24\0\0\0", 4));
    EXPECT_TRUE(file.endsWith("VMUPSIG2"));

    QByteArray out;
    ReleaseInfo release;
    EXPECT_EQ(verifySignedDownload(file, publisherKey(), &out, &release), Verdict::Accepted);
    EXPECT_EQ(out, exe);
    EXPECT_EQ(release.version, QStringLiteral("3.1.4"));
    EXPECT_EQ(release.platform, QStringLiteral("linux-x86_64"));
    // A build without a publisher key accepts nothing.
    EXPECT_EQ(verifySignedDownload(file, QByteArray()), Verdict::NoPublisherKey);
    EXPECT_EQ(verifySignedDownload(file, publicKeyOfPrivateKey(otherPem())), Verdict::BadSignature);
    // This build's own release when none is named.
    ASSERT_EQ(verifySignedDownload(signWith(exe, publisherPem()), publisherKey(), nullptr, &release), Verdict::Accepted);
    EXPECT_EQ(release.version, builtInRelease().version);
    EXPECT_EQ(release.platform, builtInRelease().platform);
}

TEST(UpgradeSigning, ReleaseTextCannotBeChangedOrLeftOut)
{
    const QByteArray exe = executableBytes(60000);
    const QByteArray file = signExecutable(exe, {QStringLiteral("1.0.0"), QStringLiteral("linux-x86_64")}, publisherPem());
    // Each altered copy keeps the original signature, so only the release text changes and the
    // signature no longer matches.
    QByteArray newer = file;
    newer.replace("version=1.0.0", "version=9.0.0");
    QByteArray elsewhere = file;
    elsewhere.replace("platform=linux-x86_64", "platform=linux-x86_32");
    // The form of earlier builds: the signature covered the executable only.
    QByteArray bare = exe;
    {
        // The last 72 bytes are the 64-byte signature and the 8-byte marker; the signature is kept
        // and the marker is swapped for the older one, which yields Unsigned.
        const QByteArray tail = file.right(72);
        bare.append(tail.left(64)).append("VMUPSIG1");
    }
    QByteArray hugeLength = file;
    // The length field starts 76 bytes from the end (4 + 64 + 8); 0xffff read little-endian is
    // 65535, more than the 60036 bytes before the field, so it points before the file's start.
    hugeLength.replace(file.size() - 76, 4, QByteArray("\xff\xff\0\0", 4));
    const struct {
        const char *name;
        QByteArray bytes;
        Verdict verdict;
    } cases[] = {
        {"version changed", newer, Verdict::BadSignature},
        {"platform changed", elsewhere, Verdict::BadSignature},
        {"earlier form", bare, Verdict::Unsigned},
        {"length past the start", hugeLength, Verdict::BadRelease},
        {"trailer only", file.right(file.size() - exe.size()), Verdict::TooSmall},
    };
    // The trailer-only case is just 112 bytes (36 of text plus 76), which gives TooSmall.
    for (const auto &c : cases)
        EXPECT_EQ(verifySignedDownload(c.bytes, publisherKey()), c.verdict) << c.name;
    // A release that is not one is never signed.
    for (const ReleaseInfo &bad : {ReleaseInfo{QStringLiteral("1.x"), QStringLiteral("linux-x86_64")},
                                   ReleaseInfo{QStringLiteral("1.0"), QStringLiteral("Linux x86")},
                                   ReleaseInfo{QStringLiteral("1.0\nplatform=a"), QStringLiteral("b")},
                                   ReleaseInfo{QString(), QStringLiteral("linux-x86_64")}})
        EXPECT_TRUE(signExecutable(exe, bad, publisherPem()).isEmpty()) << bad.version.toStdString();
}

TEST(UpgradeSigning, FileIsVerifiedInPiecesAsInMemory)
{
    QTemporaryDir dir;
    // 3 << 20 is 3 MiB of executable; the bit flipped at 2 MiB + 7 lies well inside it, away from
    // the trailer.
    const QByteArray exe = executableBytes(3 << 20, 'f');
    const QByteArray good = signExecutable(exe, {QStringLiteral("2.5"), QStringLiteral("linux-x86_64")}, publisherPem());
    QByteArray changed = good;
    changed[(2 << 20) + 7] = char(changed[(2 << 20) + 7] ^ 0x10);
    // The three inputs are a good file, the same file with one executable bit flipped, and the
    // bare executable with no trailer; for each, the verdict from the file must equal the one from
    // memory.
    for (const QByteArray &bytes : {good, changed, exe}) {
        QFile f(dir.filePath(QStringLiteral("download")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        qint64 exeBytes = -1;
        ReleaseInfo release;
        // exeBytes reports how many leading bytes of the file are the executable, that is, where
        // the trailer begins.
        const Verdict fromFile = verifySignedFile(f, publisherKey(), &exeBytes, &release);
        EXPECT_EQ(fromFile, verifySignedDownload(bytes, publisherKey()));
        if (fromFile == Verdict::Accepted) {
            EXPECT_EQ(exeBytes, exe.size());
            EXPECT_EQ(release.version, QStringLiteral("2.5"));
        }
    }
}

TEST(UpgradeSigning, VersionsCompareAsDottedNumbers)
{
    const struct {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.0.0", "1.0.0", 0}, {"1.0", "1.0.0", 0}, {"1.2", "1.10", -1}, {"2", "1.99.99", 1},
        {"1.0.0.1", "1.0.0", 1}, {"0.9", "1.0", -1}, {"10.0", "9.0", 1},
    };
    for (const auto &c : cases) {
        const int got = compareVersions(QLatin1String(c.a), QLatin1String(c.b));
        // (got > 0) - (got < 0) folds any result to -1, 0 or 1, so only the sign is checked. "1.2"
        // against "1.10" gives -1 because 2 < 10 as numbers, and "1.0" equals "1.0.0" because
        // missing parts count as zero.
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    }
    // Version text is one to four dot-separated runs of digits; five parts, empty parts, letters,
    // blanks and signs are all rejected.
    for (const char *v : {"1", "1.0", "1.0.0.0", "2026.12.16"})
        EXPECT_TRUE(isVersionText(QLatin1String(v))) << v;
    for (const char *v : {"", "1.", ".1", "1.0.0.0.0", "1.a", "v1", "1 .0", "-1"})
        EXPECT_FALSE(isVersionText(QLatin1String(v))) << v;
}

TEST(UpgradeSigning, PublicKeyHexMustBeSixtyFourHexDigits)
{
    const QByteArray key = publisherKey();
    ASSERT_EQ(key.size(), 32);
    // A 32-byte key is 64 hex digits, and upper and lower case both decode; 62 digits, or 64
    // characters ending in a non-hex 'g', decode to empty.
    EXPECT_EQ(publicKeyFromHex(QString::fromLatin1(key.toHex())), key);
    EXPECT_EQ(publicKeyFromHex(QString::fromLatin1(key.toHex().toUpper())), key);
    EXPECT_TRUE(publicKeyFromHex(QString()).isEmpty());
    EXPECT_TRUE(publicKeyFromHex(QString::fromLatin1(key.toHex().left(62))).isEmpty());
    EXPECT_TRUE(publicKeyFromHex(QString::fromLatin1(key.toHex().left(63)) + u'g').isEmpty());
    // A private key that is not a key makes signing return empty bytes.
    EXPECT_TRUE(signExecutable("x", "not a key").isEmpty());
}

TEST(UpgradeSigning, ReleaseCommandSignsWhatTheToolAccepts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = dir.filePath(QStringLiteral("release.pem"));
    const QString exe = dir.filePath(QStringLiteral("vemoledger"));
    const QString out = dir.filePath(QStringLiteral("vemoledger.fmy"));

    // genkey writes a new private key file that group and others cannot read, and it fails rather
    // than run again over an existing file.
    ASSERT_EQ(runSign({QStringLiteral("genkey"), key}), 0);
    EXPECT_EQ(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_NE(runSign({QStringLiteral("genkey"), key}), 0) << "an existing key is never overwritten";

    QByteArray hex;
    // pubkey prints the public key as hex; trimming drops the trailing newline before decoding.
    ASSERT_EQ(runSign({QStringLiteral("pubkey"), key}, &hex), 0);
    const QByteArray pub = publicKeyFromHex(QString::fromLatin1(hex.trimmed()));
    ASSERT_EQ(pub.size(), 32);

    const QByteArray bytes = executableBytes(70000, 'r');
    ASSERT_TRUE(writeFile(exe, bytes));
    // Without --version or --platform, the command signs for this build's own release, as the
    // checks below confirm.
    ASSERT_EQ(runSign({QStringLiteral("sign"), key, exe, out}), 0);
    QByteArray payload;
    ReleaseInfo release;
    EXPECT_EQ(verifySignedDownload(readFile(out), pub, &payload, &release), Verdict::Accepted);
    EXPECT_EQ(payload, bytes);
    EXPECT_EQ(release.version, builtInRelease().version);
    EXPECT_EQ(release.platform, builtInRelease().platform);
    ASSERT_EQ(runSign({QStringLiteral("sign"), key, exe, out, QStringLiteral("--version"), QStringLiteral("7.2"),
                       QStringLiteral("--platform"), QStringLiteral("linux-riscv64")}),
              0);
    EXPECT_EQ(verifySignedDownload(readFile(out), pub, nullptr, &release), Verdict::Accepted);
    EXPECT_EQ(release.version, QStringLiteral("7.2"));
    EXPECT_EQ(release.platform, QStringLiteral("linux-riscv64"));
    // A version that is not version text makes sign fail.
    EXPECT_NE(runSign({QStringLiteral("sign"), key, exe, out, QStringLiteral("--version"), QStringLiteral("seven")}), 0);
    // verify exits 0 only with the key that signed: the printed hex passes, and the fixture
    // publisher key, which did not sign this file, fails.
    EXPECT_EQ(runSign({QStringLiteral("verify"), QString::fromLatin1(hex.trimmed()), out}), 0);
    EXPECT_NE(runSign({QStringLiteral("verify"), QString::fromLatin1(publisherKey().toHex()), out}), 0);
}

// A download signed with the openssl command line over the trailer's
// documented layout, none of this project's code taking part.
TEST(UpgradeSigning, DownloadSignedOutsideTheProjectIsAcceptedAndOneChangedByteIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The script needs python3 on the PATH; without it the test fails.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty());
    const QByteArray exe = executableBytes(65000, 'o');
    const QString exePath = dir.filePath(QStringLiteral("vemoledger"));
    const QString out = dir.filePath(QStringLiteral("vemoledger.fmy"));
    ASSERT_TRUE(writeFile(exePath, exe));
    QProcess p;
    p.start(python,
            {QStringLiteral(VEMO_TEST_SOURCE_DIR "/upgrade/sign_release.py"),
             QStringLiteral(VEMO_TEST_SOURCE_DIR "/upgrade/fixtures/publisher_test.pem"), exePath, out,
             QStringLiteral("4.2.1"), QStringLiteral("linux-x86_64")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // The script prints the public key of the fixture private key as hex on standard output.
    const QByteArray key = publicKeyFromHex(QString::fromLatin1(p.readAllStandardOutput().trimmed()));
    ASSERT_EQ(key.size(), 32);

    const QByteArray good = readFile(out);
    QByteArray payload;
    ReleaseInfo release;
    ASSERT_EQ(verifySignedDownload(good, key, &payload, &release), Verdict::Accepted);
    EXPECT_EQ(payload, exe);
    EXPECT_EQ(release.version, QStringLiteral("4.2.1"));
    EXPECT_EQ(release.platform, QStringLiteral("linux-x86_64"));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qint64 exeBytes = -1;
    EXPECT_EQ(verifySignedFile(file, key, &exeBytes), Verdict::Accepted);
    EXPECT_EQ(exeBytes, exe.size());

    // textAt is where the release text starts, so textAt + 8 is the first version digit after the
    // 8 characters of "version=". The signature begins 72 bytes from the end (64 + 8), so sigAt +
    // 31 falls inside it.
    const qsizetype textAt = exe.size(), sigAt = good.size() - 72;
    const struct {
        const char *name;
        qsizetype at;
        Verdict verdict;
    } changes[] = {{"first byte of the executable", 0, Verdict::BadSignature},
                   {"last byte of the executable", textAt - 1, Verdict::BadSignature},
                   {"a digit of the version", textAt + 8, Verdict::BadSignature},
                   {"a byte of the signature", sigAt + 31, Verdict::BadSignature},
                   {"the marker's first byte", good.size() - 8, Verdict::Unsigned}};
    for (const auto &c : changes) {
        QByteArray bad = good;
        // Flipping the lowest bit changes exactly one byte; in the marker this makes the file read
        // as unsigned, not as badly signed.
        bad[c.at] = char(bad[c.at] ^ 0x01);
        EXPECT_EQ(verifySignedDownload(bad, key), c.verdict) << c.name;
    }
}
