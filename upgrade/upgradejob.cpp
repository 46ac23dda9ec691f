#include "upgradejob.h"

#include "httpclient.h"
#include "inifile.h"
#include "signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vemo::upgrade {

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes a new file under `path` (an existing one is removed first, so a link
// of that name is never written through) and flushes it to disk.
bool writeNewFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms, QString *error)
{
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0
        || !f.setPermissions(perms)) {
        *error = f.errorString().isEmpty() ? systemError() : f.errorString();
        f.close();
        QFile::remove(path);
        return false;
    }
    f.close();
    return true;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Accepted: return {};
    case Verdict::NoPublisherKey: return QStringLiteral("no publisher key built in");
    case Verdict::Unsigned: return QStringLiteral("not signed");
    case Verdict::TooSmall: return QStringLiteral("too small");
    case Verdict::BadSignature: return QStringLiteral("signature does not verify");
    case Verdict::BadRelease: return QStringLiteral("malformed release text");
    }
    return {};
}

} // namespace

QString GetAppPath()
{
    return withSlash(QCoreApplication::applicationDirPath());
}

QString addressFromArguments(const QString &builtIn, const QStringList &arguments)
{
    QString address = builtIn;
    for (const QString &arg : arguments)
        if (!arg.isEmpty())
            address = arg;
    return address;
}

AddressOverride applyAddressOverride(const QString &address, const QString &folder)
{
    AddressOverride r;
    r.address = address;
    const QString path = withSlash(folder) + QLatin1String(SettingsFileName);
    const QFileInfo info(path);
    if (!info.exists())
        return r;
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        r.ok = false;
        r.error = probe.errorString();
        return r;
    }
    probe.close();
    const IniFile ini(path);
    if (ini.keyExists(QStringLiteral("sys"), QStringLiteral("durl")))
        r.address = ini.readString(QStringLiteral("sys"), QStringLiteral("durl"));
    return r;
}

DownloadResult DownloadToFile(const QString &url, const QString &path, const DownloadSettings &settings,
                              const ProgressFn &progress, const std::atomic<bool> *cancel)
{
    DownloadResult r;
    // A new file (an existing one, or a link of that name, is removed first).
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        r.error = file.errorString();
        QFile::remove(path);
        return r;
    }
    QString writeError;
    HttpRequest req;
    req.method = QStringLiteral("GET");
    req.url = url;
    req.headerLines = {QStringLiteral("Accept: text/html, */*"),
                       QStringLiteral("User-Agent: Mozilla/3.0 (compatible; Indy Library)")};
    req.connectTimeoutMs = settings.connectTimeoutMs;
    req.stallSeconds = settings.stallSeconds;
    req.stallMinBytes = 1;
    req.totalSeconds = settings.totalSeconds;
    req.maxRedirects = 0;
    req.maxBodyBytes = settings.maxBytes;
    req.cancel = cancel;
    req.bodySink = [&](const char *data, qint64 size) {
        if (file.write(data, size) == size)
            return true;
        writeError = file.errorString();
        return false;
    };
    req.progress = [&](qint64 received, qint64 total) {
        if (progress)
            progress(received, total);
        return !(cancel && cancel->load());
    };

    const HttpResponse resp = httpExchange(req);
    auto fail = [&](const QString &error, bool cancelled = false) {
        file.close();
        QFile::remove(path);
        r.cancelled = cancelled;
        r.error = error;
        return r;
    };
    if (resp.error == HttpResponse::Cancelled || (cancel && cancel->load()))
        return fail(QStringLiteral("cancelled"), true);
    if (!writeError.isEmpty())
        return fail(writeError);
    if (!resp.ok())
        return fail(resp.errorText.isEmpty() ? QStringLiteral("transfer failed") : resp.errorText);
    if (resp.status < 200 || resp.status > 299)
        return fail(QStringLiteral("HTTP status %1").arg(resp.status));
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return fail(file.errorString().isEmpty() ? systemError() : file.errorString());
    file.close();
    r.ok = true;
    return r;
}

QString installedVersion(const QString &folder)
{
    QFile f(withSlash(folder) + QLatin1String(VersionFileName));
    if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    const QString version = QString::fromUtf8(f.read(64)).trimmed();
    return isVersionText(version) ? version : QString();
}

bool recordInstalledVersion(const QString &folder, const QString &version, QString *error)
{
    const QString path = withSlash(folder) + QLatin1String(VersionFileName);
    const QString temp = path + QStringLiteral(".new");
    if (!writeNewFile(temp, version.toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                         | QFile::ReadOther, error))
        return false;
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = systemError();
        QFile::remove(temp);
        return false;
    }
    return true;
}

UpgradeOutcome runUpgrade(const UpgradeRequest &request)
{
    UpgradeOutcome out;
    const QString folder = withSlash(request.folder);
    const QString temp = folder + QLatin1String(TempFileName);
    const QString client = folder + QLatin1String(ClientFileName);
    auto finish = [&](UpgradeOutcome::Kind kind, const QString &detail) {
        out.kind = kind;
        out.detail = detail;
        if (kind != UpgradeOutcome::Installed)
            QFile::remove(temp); // also one left by an earlier run
        return out;
    };

    const DownloadResult dl = DownloadToFile(request.url, temp, request.settings, request.progress, request.cancel);
    if (!dl.ok)
        return finish(dl.cancelled ? UpgradeOutcome::Cancelled : UpgradeOutcome::NetworkError, dl.error);

    // Checked, cut to the executable and made executable through one open
    // file, read in pieces.
    QFile saved(temp);
    if (!saved.open(QIODevice::ReadWrite))
        return finish(UpgradeOutcome::Failed, saved.errorString());
    qint64 executableBytes = 0;
    ReleaseInfo release;
    const Verdict verdict = verifySignedFile(saved, request.publisherKey, &executableBytes, &release);
    if (verdict != Verdict::Accepted)
        return finish(UpgradeOutcome::Refused, verdictText(verdict));
    if (release.platform != request.platform)
        return finish(UpgradeOutcome::Refused,
                      QStringLiteral("built for %1, not for %2").arg(release.platform, request.platform));
    const QString installed = installedVersion(folder);
    if (!installed.isEmpty() && compareVersions(release.version, installed) < 0)
        return finish(UpgradeOutcome::Refused,
                      QStringLiteral("version %1 is older than the installed %2").arg(release.version, installed));

    const auto exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!saved.resize(executableBytes) || !saved.flush() || ::fsync(saved.handle()) != 0 || !saved.setPermissions(exec))
        return finish(UpgradeOutcome::Failed, saved.errorString().isEmpty() ? systemError() : saved.errorString());
    saved.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(client).constData()) != 0)
        return finish(UpgradeOutcome::Failed, systemError());
    syncFolder(folder);
    QString error;
    if (!recordInstalledVersion(folder, release.version, &error))
        return finish(UpgradeOutcome::Failed, QStringLiteral("installed, but the version was not recorded: ") + error);
    return finish(UpgradeOutcome::Installed, QString());
}

} // namespace vemo::upgrade
