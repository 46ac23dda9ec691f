/*
 * Carries out one upgrade in the tool's folder and keeps the record of the version installed
 * there. runUpgrade first retries a waiting record, then DownloadToFile streams the GET into the
 * temporary file. That file is verified, checked against the platform and against the floor from
 * oldestInstallable, cut to the executable length and renamed over the client. Its version then
 * goes to the version file, or, if that fails, to a per-folder record under the pending folder
 * that retryVersionRecord writes on a later run. Version files are replaced by rename, so a reader
 * sees either the old content or the whole new content.
 */
#include "upgradejob.h"

#include "httpclient.h"
#include "inifile.h"
#include "signature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo::upgrade {

namespace {

QString withSlash(const QString &folder)
{
    // An empty folder gives "/".
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// What went wrong, in the user's words.
QString systemErrorText(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case ENOENT:
        return QStringLiteral("文件不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有同名的文件");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENOTEMPTY:
    case EEXIST:
        return QStringLiteral("同名的文件夹不是空的");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("文件正在使用中");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case ENAMETOOLONG:
        return QStringLiteral("路径太长");
    case ELOOP:
        return QStringLiteral("路径中的链接太多");
    case EFBIG:
        return QStringLiteral("文件太大");
    case ENOMEM:
        return QStringLiteral("内存不足");
    }
    // Codes not listed above are shown as a generic text followed by the number.
    return QStringLiteral("系统错误 %1").arg(err);
}

QString failureText(const QString &what, int err)
{
    return QStringLiteral("%1（%2）").arg(what, systemErrorText(err));
}

void logLine(const QString &text)
{
    // Sent to Qt's warning channel with a fixed prefix.
    qWarning("vemoupgrade: %s", qUtf8Printable(text));
}

// Writes a new file under `path` (an existing one is removed first, so a link
// of that name is never written through) and flushes it to disk. 0 or errno.
int writeNewFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    // A missing file is fine; any other unlink failure is returned before anything is opened.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return errno;
    // O_EXCL makes the open fail with EEXIST if a file or link appears after the unlink, instead
    // of writing through it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int err = 0;
    // Loops over partial writes and retries on EINTR; the first other error ends the loop.
    for (qsizetype done = 0; done < bytes.size() && !err;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n >= 0)
            done += n;
        else if (errno != EINTR)
            err = errno;
    }
    // fchmod sets the exact mode whatever the umask left, and fsync makes the bytes durable before
    // any rename.
    if (!err && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        err = errno;
    // A close error counts only when nothing failed earlier; any error removes the partial file.
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err)
        ::unlink(name.constData());
    return err;
}

// A version file put in place by a rename of a new one. 0 or errno.
int writeVersionFile(const QString &path, const QString &version)
{
    // The content is written to "<path>.new" and renamed over path.
    const QString temp = path + QStringLiteral(".new");
    if (const int err = writeNewFile(temp, version.toUtf8() + '\n', 0644))
        return err;
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        QFile::remove(temp);
        return err;
    }
    return 0;
}

// The version a version file holds; empty when it is missing or unreadable.
QString readVersionFile(const QString &path)
{
    QFile f(path);
    // A directory or other non-regular file counts as missing.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 bytes and trims them, which drops the newline writeVersionFile adds; text
    // rejected by isVersionText counts as no version.
    const QString version = QString::fromUtf8(f.read(64)).trimmed();
    return isVersionText(version) ? version : QString();
}

// One waiting record per folder, named after the folder.
QString pendingRecordPath(const QString &folder, const QString &pendingFolder)
{
    // With no pending folder there is no record path, and callers skip the record.
    if (pendingFolder.isEmpty())
        return {};
    // The canonical path lets different spellings of one folder share a record. A folder that does
    // not exist has an empty canonical path, so its name is hashed as given.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = QFile::encodeName(canonical.isEmpty() ? folder : canonical);
    // The name is "upgrade-", then the first 32 hex digits (128 of the 256 bits) of the SHA-256,
    // then ".version".
    return withSlash(pendingFolder) + QStringLiteral("upgrade-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32))
        + QStringLiteral(".version");
}

QString versionFilePath(const QString &folder)
{
    return withSlash(folder) + QLatin1String(VersionFileName);
}

void syncFolder(const QString &folder)
{
    // Makes a rename in the folder durable; failures are ignored.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString verdictText(Verdict v)
{
    switch (v) {
    // Accepted has no text; the others become the Refused detail.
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
    // The last non-empty argument wins: for the arguments "a", "" the address is "a". With no
    // arguments, or only empty ones, the built-in address stays.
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
    const QByteArray name = QFile::encodeName(path);
    struct stat st { };
    // Only a missing file keeps the address with ok true; any other stat failure goes on to the
    // open, which reports its own error.
    if (::stat(name.constData(), &st) != 0 && errno == ENOENT)
        return r;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    // A directory also opens read-only, so the stat result turns it into EISDIR. Because st is
    // zeroed, a failed stat cannot look like a directory.
    const int err = fd < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (fd >= 0)
        ::close(fd);
    if (err) {
        r.ok = false;
        r.error = systemErrorText(err);
        return r;
    }
    const IniFile ini(path);
    // A present key wins, even when its value is empty.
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
    // NewOnly fails if something recreated the name after the remove; the permissions are owner
    // read and write only.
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
    // No redirect is followed, so the body comes only from the given address.
    req.maxRedirects = 0;
    req.maxBodyBytes = settings.maxBytes;
    req.cancel = cancel;
    // A short write keeps the file's error and returns false to the exchange.
    req.bodySink = [&](const char *data, qint64 size) {
        if (file.write(data, size) == size)
            return true;
        writeError = file.errorString();
        return false;
    };
    req.progress = [&](qint64 received, qint64 total) {
        if (progress)
            progress(received, total);
        // Returns false once the cancel flag is set; a null cancel pointer never cancels.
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
    // Cancel is checked first, so a transfer stopped by the flag counts as cancelled whatever
    // error the exchange reports.
    if (resp.error == HttpResponse::Cancelled || (cancel && cancel->load()))
        return fail(QStringLiteral("cancelled"), true);
    // Checked before the exchange's result, so a failed write is reported in the file's own words.
    if (!writeError.isEmpty())
        return fail(writeError);
    if (!resp.ok())
        return fail(resp.errorText.isEmpty() ? QStringLiteral("transfer failed") : resp.errorText);
    // Only a 2xx status counts: for a 404, the body is removed and the error is "HTTP status 404".
    if (resp.status < 200 || resp.status > 299)
        return fail(QStringLiteral("HTTP status %1").arg(resp.status));
    // The bytes are made durable before the caller reopens the file to verify it.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return fail(file.errorString().isEmpty() ? systemErrorText(errno) : file.errorString());
    file.close();
    r.ok = true;
    return r;
}

QString defaultPendingFolder()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // An empty config location gives no pending folder and so no pending records.
    return config.isEmpty() ? QString() : config + QStringLiteral("/vemo");
}

QString installedVersion(const QString &folder)
{
    return readVersionFile(versionFilePath(folder));
}

bool retryVersionRecord(const QString &folder, const QString &pendingFolder)
{
    const QString pendingPath = pendingRecordPath(folder, pendingFolder);
    const QString pending = pendingPath.isEmpty() ? QString() : readVersionFile(pendingPath);
    if (pending.isEmpty())
        return true;
    const QString recorded = installedVersion(folder);
    // The waiting version is written only over a missing or older record. With 2.1 recorded and
    // 2.3 waiting it is written; with 2.4 recorded the waiting one is just removed.
    if (recorded.isEmpty() || compareVersions(recorded, pending) < 0) {
        if (const int err = writeVersionFile(versionFilePath(folder), pending)) {
            logLine(QStringLiteral("版本 %1 的记录 %2 仍未能写入（%3），下次运行时再试")
                        .arg(pending, versionFilePath(folder), systemErrorText(err)));
            return false;
        }
    }
    // Reached only once the folder's record is at least the waiting version.
    QFile::remove(pendingPath);
    return true;
}

QString oldestInstallable(const QString &folder, const QString &toolVersion, const QString &pendingFolder)
{
    // An invalid tool version starts the floor at "0".
    QString oldest = isVersionText(toolVersion) ? toolVersion : QStringLiteral("0");
    const QString pendingPath = pendingRecordPath(folder, pendingFolder);
    for (const QString &v :
         {installedVersion(folder), pendingPath.isEmpty() ? QString() : readVersionFile(pendingPath)})
        if (!v.isEmpty() && compareVersions(v, oldest) > 0)
            oldest = v;
    return oldest;
}

UpgradeOutcome runUpgrade(const UpgradeRequest &request)
{
    UpgradeOutcome out;
    const QString folder = withSlash(request.folder);
    const QString temp = folder + QLatin1String(TempFileName);
    const QString client = folder + QLatin1String(ClientFileName);
    // Every exit other than Installed removes the temporary file; after the rename it no longer
    // exists under that name.
    auto finish = [&](UpgradeOutcome::Kind kind, const QString &detail) {
        out.kind = kind;
        out.detail = detail;
        if (kind != UpgradeOutcome::Installed)
            QFile::remove(temp); // also one left by an earlier run
        return out;
    };

    // Brings the folder's record up to date before this download is judged against it.
    retryVersionRecord(folder, request.pendingFolder);
    const DownloadResult dl = DownloadToFile(request.url, temp, request.settings, request.progress, request.cancel);
    if (!dl.ok)
        return finish(dl.cancelled ? UpgradeOutcome::Cancelled : UpgradeOutcome::NetworkError, dl.error);

    // Checked, cut to the executable and made executable through one open
    // file, read in pieces.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDWR | O_CLOEXEC);
    QFile saved;
    // saved takes the descriptor with AutoCloseHandle, so closing or destroying saved closes fd.
    // If wrapping fails, fd is closed by hand and EIO is reported.
    if (fd < 0 || !saved.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int err = fd < 0 ? errno : EIO;
        if (fd >= 0)
            ::close(fd);
        return finish(UpgradeOutcome::Failed, failureText(QStringLiteral("无法读取下载的升级文件"), err));
    }
    qint64 executableBytes = 0;
    ReleaseInfo release;
    // Reads through saved and fills in the executable's length and the release's platform and
    // version.
    const Verdict verdict = verifySignedFile(saved, request.publisherKey, &executableBytes, &release);
    if (verdict != Verdict::Accepted)
        return finish(UpgradeOutcome::Refused, verdictText(verdict));
    if (release.platform != request.platform)
        return finish(UpgradeOutcome::Refused,
                      QStringLiteral("built for %1, not for %2").arg(release.platform, request.platform));
    const QString oldest = oldestInstallable(folder, request.toolVersion, request.pendingFolder);
    // A version equal to the floor passes, so the same version can be installed again.
    if (compareVersions(release.version, oldest) < 0)
        return finish(UpgradeOutcome::Refused,
                      QStringLiteral("version %1 is older than %2").arg(release.version, oldest));

    // Truncation, mode and fsync use the descriptor that was verified, so the file cut is the file
    // checked; the truncation drops everything after the executable.
    if (::ftruncate(fd, executableBytes) != 0 || ::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        return finish(UpgradeOutcome::Failed, failureText(QStringLiteral("无法写入新的客户端程序"), err));
    }
    // Also closes fd, before the rename.
    saved.close();
    // The rename replaces the client in one step; if it fails, the old client stays.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(client).constData()) != 0) {
        const int err = errno;
        return finish(UpgradeOutcome::Failed,
                      failureText(QStringLiteral("无法替换客户端程序 %1").arg(QLatin1String(ClientFileName)), err));
    }
    syncFolder(folder);

    // The new client is in place: a record that cannot be written now waits
    // for the next run, and the floor keeps it meanwhile.
    const QString pendingPath = pendingRecordPath(folder, request.pendingFolder);
    if (const int err = writeVersionFile(versionFilePath(folder), release.version)) {
        out.versionRecorded = false;
        logLine(QStringLiteral("已安装版本 %1，但版本记录 %2 未能写入（%3），下次运行时重试")
                    .arg(release.version, versionFilePath(folder), systemErrorText(err)));
        // The pending record is the fallback: no pending folder is reported as ENOENT, and a
        // folder that cannot be created as EACCES.
        const int keepErr = pendingPath.isEmpty()   ? ENOENT
            : !QDir().mkpath(request.pendingFolder) ? EACCES
                                                    : writeVersionFile(pendingPath, release.version);
        if (keepErr)
            logLine(QStringLiteral("待写的版本记录 %1 也未能保存（%2）").arg(pendingPath, systemErrorText(keepErr)));
        // Still Installed, with versionRecorded false and the reason as the detail.
        return finish(UpgradeOutcome::Installed, systemErrorText(err));
    }
    // Once the record is written, no waiting record is left.
    if (!pendingPath.isEmpty())
        QFile::remove(pendingPath);
    return finish(UpgradeOutcome::Installed, QString());
}

} // namespace vemo::upgrade
