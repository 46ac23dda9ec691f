/*
 * Turns the build-time settings for the download address, publisher key, release and download
 * limits into the values the upgrade code uses.
 */
#include "signature.h"
#include "upgradejob.h"

namespace vemo::upgrade {

QString builtInDownloadUrl()
{
    return QStringLiteral(VEMO_DOWNLOAD_URL);
}

QByteArray builtInPublisherKey()
{
    // Empty unless the configured key is exactly 64 hex digits; verification then rejects every
    // download as NoPublisherKey.
    return publicKeyFromHex(QStringLiteral(VEMO_UPGRADE_PUBKEY));
}

ReleaseInfo builtInRelease()
{
    return {QStringLiteral(VEMO_RELEASE_VERSION), QStringLiteral(VEMO_PLATFORM)};
}

DownloadSettings builtInDownloadSettings()
{
    DownloadSettings s;
    s.connectTimeoutMs = VEMO_UPGRADE_CONNECT_TIMEOUT_MS;
    s.stallSeconds = VEMO_UPGRADE_STALL_SECONDS;
    s.maxBytes = VEMO_UPGRADE_MAX_BYTES;
    s.totalSeconds = VEMO_UPGRADE_TOTAL_SECONDS;
    return s;
}

} // namespace vemo::upgrade
