#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace vemo {

// The maker's addresses behind the links of the home page and the support
// windows. They lie on the host of the built-in service endpoint.
QUrl makerSiteUrl();
QUrl serviceChatUrl();
QString serviceAccountName();
QString complaintAddress();

// Opens an address with the desktop (browser or mail program). Tests install
// a recorder; an empty function restores the desktop's opener.
using UrlOpener = std::function<bool(const QUrl &)>;
bool openExternalUrl(const QUrl &url);
void setUrlOpener(UrlOpener opener);

// Registers the pictures of the shell's windows (they live in a static library).
void initShellResources();

} // namespace vemo
