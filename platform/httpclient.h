#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vemo {

// One blocking HTTP exchange over libcurl; call it from a worker thread (or
// from the GUI thread where a caller is meant to block). Each call uses its
// own handle: no cookies, no pool, nothing shared between calls.
struct HttpRequest {
    QString method = QStringLiteral("GET"); // GET, POST, PUT, DELETE
    QString url;
    // Header lines sent exactly as given ("Name: value"), in this order.
    QStringList headerLines;
    QByteArray body;                 // sent for POST and PUT
    long connectTimeoutMs = 16000;   // 0: libcurl's default
    // The transfer is ended when fewer than stallMinBytes arrive in
    // stallSeconds (0: no stall limit, no limit on the total time either).
    long stallSeconds = 0;
    long stallMinBytes = 1;
    long totalSeconds = 0;           // whole exchange, connect included; 0: no limit
    // 0: a redirect is not followed. Redirects are followed only to the same
    // scheme, host and port (so never from https to http).
    long maxRedirects = 0;
    qint64 maxBodyBytes = -1;        // -1: no cap; otherwise larger bodies fail
    // When set, the body of a 2xx reply goes here piece by piece instead of
    // into HttpResponse::body; returning false ends the transfer (Other).
    std::function<bool(const char *data, qint64 size)> bodySink;
    bool verifyTls = true;
    // Called while receiving with the bytes so far and the total (-1 while
    // unknown). Return false to cancel the transfer.
    std::function<bool(qint64 received, qint64 total)> progress;
    // Set from another thread to cancel the transfer.
    const std::atomic<bool> *cancel = nullptr;
};

struct HttpResponse {
    enum Error {
        None,          // an HTTP reply arrived (any status)
        Connect,       // refused, unreachable, name lookup, connect time-out
        Timeout,       // stall or overall time-out while transferring
        TooLarge,      // body over maxBodyBytes
        Cancelled,     // progress returned false or cancel was set
        Redirect,      // a 3xx reply while redirects are not followed, too many, or to another place
        BadUrl,        // not http or https, or malformed
        Tls,           // certificate or handshake failure
        Other,
    } error = None;
    long status = 0;          // HTTP status of the last reply
    QByteArray body;
    QStringList headerLines;  // reply header lines of the last reply, without CRLF
    QString errorText;        // libcurl's description when error != None

    bool ok() const { return error == None; }
};

HttpResponse httpExchange(const HttpRequest &request);

// application/x-www-form-urlencoded body from "name=value" lines in list
// order: every name and value percent-encoded as UTF-8 ("+" included, space
// as %20), pairs joined with "&". A line without "=" is a value with an
// empty name.
QByteArray formEncode(const QStringList &lines);

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ of the UTF-8 text.
QByteArray percentEncode(const QString &text);

} // namespace vemo
