#pragma once

#include "signature.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vemo::upgrade {

// Files in the tool's folder.
inline constexpr char SettingsFileName[] = "jzb_set.ini";
inline constexpr char TempFileName[] = "quorvel.dll";
inline constexpr char ClientFileName[] = "vemoledger";
// The version last installed in the folder, kept by the tool.
inline constexpr char VersionFileName[] = "vemoledger.version";

struct DownloadSettings {
    long connectTimeoutMs = 15000;
    long stallSeconds = 30;                 // no byte for this long ends the transfer
    long totalSeconds = 1800;               // the whole transfer; 0: no limit
    qint64 maxBytes = qint64(256) << 20;    // larger downloads fail
};

// Values the tool was built with.
QString builtInDownloadUrl();
QByteArray builtInPublisherKey(); // empty when the build has none
DownloadSettings builtInDownloadSettings();

// The folder of the running executable with a trailing "/".
QString GetAppPath();

// The last non-empty argument, or the built-in address when there is none.
QString addressFromArguments(const QString &builtIn, const QStringList &arguments);

struct AddressOverride {
    bool ok = true;    // false when the settings file exists but cannot be read
    QString address;
    QString error;
};

// Applies "sys"/"durl" of the settings file in `folder`, read now: a present
// key wins, also when empty; a missing file, section or key keeps `address`.
AddressOverride applyAddressOverride(const QString &address, const QString &folder);

using ProgressFn = std::function<void(qint64 received, qint64 total)>; // total -1: unknown

struct DownloadResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
};

// GET of `url` (no redirects), the body written to a new file `path` as it
// arrives (mode 0600); the file is removed again when the transfer fails.
DownloadResult DownloadToFile(const QString &url, const QString &path, const DownloadSettings &settings,
                              const ProgressFn &progress, const std::atomic<bool> *cancel);

// The user's folder where a version that could not be recorded in the tool's
// folder waits for the next run.
QString defaultPendingFolder();

// The version recorded in `folder`; empty when there is none (or it is unreadable).
QString installedVersion(const QString &folder);

// Records a version that an earlier run installed in `folder` but could not
// record there (kept under `pendingFolder`). False, and logged, when it
// still cannot be written.
bool retryVersionRecord(const QString &folder, const QString &pendingFolder);

// The oldest version that may be installed in `folder`: the tool's own, or
// the one last installed there when that is newer. An unreadable record
// counts as the tool's own version.
QString oldestInstallable(const QString &folder, const QString &toolVersion, const QString &pendingFolder);

struct UpgradeRequest {
    QString url;
    QString folder;
    QByteArray publisherKey;
    QString platform = builtInRelease().platform; // downloads for another are refused
    QString toolVersion = builtInRelease().version; // older downloads are refused
    QString pendingFolder = defaultPendingFolder();
    DownloadSettings settings;
    ProgressFn progress;
    const std::atomic<bool> *cancel = nullptr;
};

struct UpgradeOutcome {
    enum Kind {
        Installed,    // the new client is in place
        NetworkError, // the GET failed or the download could not be saved
        Refused,      // too small, unsigned, not signed by the publisher, for another
                      // platform, older than the tool or than the version last installed here
        Failed,       // accepted, but could not be read back or put in place
        Cancelled,    // the transfer was stopped
    } kind = Failed;
    QString detail;              // Failed: what went wrong, for the user; Installed: why the
                                 // version was not recorded
    bool versionRecorded = true; // Installed: false when the record waits for the next run
};

// Download into "quorvel.dll", check it there, cut it to the executable and
// put that in place of the client by an atomic rename; then record its
// version in "vemoledger.version" (when that fails, the version is kept under
// the pending folder and recorded at the next run). Anything refused or
// failed is removed. The same version as the oldest installable may be
// installed again (a repair).
UpgradeOutcome runUpgrade(const UpgradeRequest &request);

} // namespace vemo::upgrade
