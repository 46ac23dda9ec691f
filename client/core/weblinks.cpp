/*
 * Builds the help and chat addresses on the built-in service endpoint's host. Every external open
 * goes through one replaceable opener, and the desktop services are used when no opener is
 * installed.
 */
#include "weblinks.h"

#include <QDesktopServices>

namespace vemo {

namespace {

UrlOpener &opener()
{
    static UrlOpener o;
    return o;
}

QUrl onServiceHost(const QString &path)
{
    // The scheme, host and port come from the endpoint; its path is replaced and any query is
    // dropped.
    QUrl u(QStringLiteral(VEMO_API_URL));
    u.setPath(path);
    u.setQuery(QString());
    return u;
}

} // namespace

QUrl makerSiteUrl()
{
    return onServiceHost(QStringLiteral("/help/"));
}

QUrl serviceChatUrl()
{
    return onServiceHost(QStringLiteral("/kefu/chat"));
}

QString serviceAccountName()
{
    return QStringLiteral("Vemo在线客服");
}

QString complaintAddress()
{
    return QStringLiteral("kefu@vemo.example");
}

bool openExternalUrl(const QUrl &url)
{
    // A non-empty installed function takes the address instead of the desktop.
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(UrlOpener o)
{
    opener() = std::move(o);
}

} // namespace vemo
