#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace vemo {

// The maker's addresses behind the links of the login dialog, the main window,
// the home page and the support windows. They lie on the host of the built-in
// service endpoint.
QUrl makerSiteUrl();
QUrl serviceChatUrl();
QString serviceAccountName();
QString complaintAddress();

// Opens an address with the desktop (browser or mail program). Tests install
// a recorder; an empty function restores the desktop's opener.
using UrlOpener = std::function<bool(const QUrl &)>;
bool openExternalUrl(const QUrl &url);
void setUrlOpener(UrlOpener opener);

} // namespace vemo
