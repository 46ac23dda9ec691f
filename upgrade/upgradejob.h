#pragma once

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

struct DownloadSettings {
    long connectTimeoutMs = 15000;
    long stallSeconds = 30;                 // no byte for this long ends the transfer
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

// GET of `url` (no redirects) into memory, then the body written as `path`.
DownloadResult DownloadToFile(const QString &url, const QString &path, const DownloadSettings &settings,
                              const ProgressFn &progress, const std::atomic<bool> *cancel);

struct UpgradeRequest {
    QString url;
    QString folder;
    QByteArray publisherKey;
    DownloadSettings settings;
    ProgressFn progress;
    const std::atomic<bool> *cancel = nullptr;
};

struct UpgradeOutcome {
    enum Kind {
        Installed,    // the new client is in place
        NetworkError, // the GET failed or the download could not be saved
        Refused,      // too small, unsigned or not signed by the publisher
        Failed,       // accepted, but could not be read back or put in place
        Cancelled,    // the transfer was stopped
    } kind = Failed;
    QString detail;
};

// Download into "quorvel.dll", check, and put the executable in place of the
// client by an atomic rename. Anything refused or failed is removed again.
UpgradeOutcome runUpgrade(const UpgradeRequest &request);

} // namespace vemo::upgrade
