// Release signing for the upgrade download:
//   vemosign sign KEY.pem EXECUTABLE OUTPUT [--version V] [--platform P]
//                                             write EXECUTABLE + trailer, signed for
//                                             version V on platform P (default: this build's)
//   vemosign pubkey KEY.pem                   print the public key as 64 hex digits
//   vemosign genkey KEY.pem                   create a new private key (mode 0600)
//   vemosign verify PUBHEX FILE               check a signed file

#include "signature.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

using namespace vemo::upgrade;

namespace {

// Reports an error on stderr with the tool's name in front and returns exit code 1, so each
// failure path can end with a single return.
int fail(const QString &text)
{
    std::fprintf(stderr, "vemosign: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// On success it fills bytes with the whole file; on an open failure it leaves bytes untouched and
// puts the path and the system's reason in error.
bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    *bytes = f.readAll();
    return true;
}

// Exit code 2 separates bad usage from runtime failures, which return 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: vemosign sign KEY.pem EXECUTABLE OUTPUT [--version V] [--platform P]\n"
                 "       vemosign pubkey KEY.pem\n"
                 "       vemosign genkey KEY.pem\n"
                 "       vemosign verify PUBHEX FILE\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const QString cmd = QString::fromLocal8Bit(argv[1]);
    auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    QString error;

    // Options come in name and value pairs after the four fixed arguments, so argc must be odd: 5
    // with no options, or 7 for "--version 2.0". Any other count falls through to usage.
    if (cmd == QLatin1String("sign") && argc >= 5 && argc % 2 == 1) {
        ReleaseInfo release = builtInRelease();
        // Starts from this build's release info, and each option overwrites one field. If an
        // option is repeated, the last value wins.
        for (int i = 5; i + 1 < argc; i += 2) {
            if (arg(i) == QLatin1String("--version"))
                release.version = arg(i + 1);
            else if (arg(i) == QLatin1String("--platform"))
                release.platform = arg(i + 1);
            else
                return usage();
        }
        QByteArray key, exe;
        // The || stops early, so if the key cannot be read the executable is never read, and error
        // names the file that failed.
        if (!readAll(arg(2), &key, &error) || !readAll(arg(3), &exe, &error))
            return fail(error);
        const QByteArray signedBytes = signExecutable(exe, release, key, &error);
        // An empty result counts as failure, and the message in error is shown.
        if (signedBytes.isEmpty())
            return fail(error);
        QFile out(arg(4));
        // A short write or a failed flush counts as failure too, so the exit code is 0 only when
        // every signed byte was written.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(signedBytes) != signedBytes.size()
            || !out.flush())
            return fail(arg(4) + QStringLiteral(": ") + out.errorString());
        return 0;
    }
    if (cmd == QLatin1String("pubkey") && argc == 3) {
        QByteArray key;
        if (!readAll(arg(2), &key, &error))
            return fail(error);
        const QByteArray pub = publicKeyOfPrivateKey(key);
        if (pub.isEmpty())
            return fail(QStringLiteral("not an Ed25519 private key"));
        std::printf("%s\n", pub.toHex().constData());
        return 0;
    }
    if (cmd == QLatin1String("genkey") && argc == 3) {
        QFile out(arg(2));
        // This check gives a clear message. NewOnly below still refuses a file that appears after
        // the check.
        if (out.exists())
            return fail(arg(2) + QStringLiteral(": exists"));
        const QByteArray pem = generatePrivateKeyPem();
        if (pem.isEmpty())
            return fail(QStringLiteral("key generation failed"));
        // The permissions are narrowed to the owner before the key is written, so the file never
        // holds key bytes while readable by others.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || out.write(pem) != pem.size()
            || !out.flush())
            return fail(arg(2) + QStringLiteral(": ") + out.errorString());
        return 0;
    }
    if (cmd == QLatin1String("verify") && argc == 4) {
        const QByteArray pub = publicKeyFromHex(arg(2));
        if (pub.isEmpty())
            return fail(QStringLiteral("public key must be 64 hex digits"));
        QByteArray file;
        if (!readAll(arg(3), &file, &error))
            return fail(error);
        ReleaseInfo release;
        // Every verdict other than Accepted is reported as the same "refused".
        if (verifySignedDownload(file, pub, nullptr, &release) != Verdict::Accepted)
            return fail(QStringLiteral("refused"));
        std::printf("accepted: version %s, platform %s\n", release.version.toUtf8().constData(),
                    release.platform.toUtf8().constData());
        return 0;
    }
    return usage();
}
