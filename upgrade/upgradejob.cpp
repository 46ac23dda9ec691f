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
    HttpRequest req;
    req.method = QStringLiteral("GET");
    req.url = url;
    req.headerLines = {QStringLiteral("Accept: text/html, */*"),
                       QStringLiteral("User-Agent: Mozilla/3.0 (compatible; Indy Library)")};
    req.connectTimeoutMs = settings.connectTimeoutMs;
    req.stallSeconds = settings.stallSeconds;
    req.stallMinBytes = 1;
    req.maxRedirects = 0;
    req.maxBodyBytes = settings.maxBytes;
    req.cancel = cancel;
    req.progress = [&](qint64 received, qint64 total) {
        if (progress)
            progress(received, total);
        return !(cancel && cancel->load());
    };

    const HttpResponse resp = httpExchange(req);
    if (resp.error == HttpResponse::Cancelled || (cancel && cancel->load())) {
        r.cancelled = true;
        r.error = QStringLiteral("cancelled");
        return r;
    }
    if (!resp.ok()) {
        r.error = resp.errorText.isEmpty() ? QStringLiteral("transfer failed") : resp.errorText;
        return r;
    }
    if (resp.status < 200 || resp.status > 299) {
        r.error = QStringLiteral("HTTP status %1").arg(resp.status);
        return r;
    }
    QString error;
    if (!writeNewFile(path, resp.body, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
                      &error)) {
        r.error = error;
        return r;
    }
    r.ok = true;
    return r;
}

UpgradeOutcome runUpgrade(const UpgradeRequest &request)
{
    UpgradeOutcome out;
    const QString folder = withSlash(request.folder);
    const QString temp = folder + QLatin1String(TempFileName);
    const QString client = folder + QLatin1String(ClientFileName);

    const DownloadResult dl = DownloadToFile(request.url, temp, request.settings, request.progress, request.cancel);
    if (!dl.ok) {
        out.kind = dl.cancelled ? UpgradeOutcome::Cancelled : UpgradeOutcome::NetworkError;
        out.detail = dl.error;
        QFile::remove(temp); // also one left by an earlier run
        return out;
    }

    QFile saved(temp);
    if (!saved.open(QIODevice::ReadOnly)) {
        out.kind = UpgradeOutcome::Failed;
        out.detail = saved.errorString();
        QFile::remove(temp);
        return out;
    }
    const QByteArray bytes = saved.readAll();
    const bool readOk = saved.error() == QFileDevice::NoError;
    saved.close();
    if (!readOk) {
        out.kind = UpgradeOutcome::Failed;
        out.detail = saved.errorString();
        QFile::remove(temp);
        return out;
    }

    QByteArray executable;
    const Verdict verdict = verifySignedDownload(bytes, request.publisherKey, &executable);
    if (verdict != Verdict::Accepted) {
        out.kind = UpgradeOutcome::Refused;
        out.detail = verdictText(verdict);
        QFile::remove(temp);
        return out;
    }

    // The temporary file now holds exactly the verified executable; the
    // rename replaces the old client in one step.
    QString error;
    const auto exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!writeNewFile(temp, executable, exec, &error)) {
        out.kind = UpgradeOutcome::Failed;
        out.detail = error;
        return out;
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(client).constData()) != 0) {
        out.kind = UpgradeOutcome::Failed;
        out.detail = systemError();
        QFile::remove(temp);
        return out;
    }
    syncFolder(folder);
    out.kind = UpgradeOutcome::Installed;
    return out;
}

} // namespace vemo::upgrade
