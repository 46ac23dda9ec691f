/*
 * Runs one blocking HTTP exchange through libcurl, which is opened by name at run time on first
 * use rather than linked. lib() resolves the needed entry points once, checks the version and runs
 * global initialisation; any failure is kept as text that every later httpExchange returns.
 * httpExchange checks the request, configures a fresh easy handle and points its body, header,
 * upload and progress callbacks at one Transfer record. The callbacks update that record, and
 * errorOf later reads it to classify a failure. Redirects are followed by httpExchange's own loop,
 * each target checked against the first address's origin, while percentEncode and formEncode build
 * form bodies apart from the exchange.
 */
#include "httpclient.h"

#include "signing.h"
#include "systemlibrary.h"

#include <curl/curl.h>

#include <cstring>

namespace vemo {

namespace {

// CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR.
constexpr unsigned kCurlMinVersion = 0x075500; // 7.85.0

// libcurl and what it pulls in (TLS, HTTP/2, name lookups) are loaded at the
// first exchange, not at the start of every program that links this layer.
struct CurlLibrary {
    // Each pointer is typed from libcurl's own declaration, so calls through it are checked like
    // direct calls; all stay null until the constructor resolves them.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
    QString failure; // empty once every entry point was found and initialised

    CurlLibrary()
    {
        // Static so the library stays open for the rest of the program and the resolved pointers
        // stay usable.
        static SystemLibrary library(VEMO_CURL_SONAME);
        decltype(&::curl_version_info) versionInfo = nullptr;
        // The && chain stops at the first symbol that cannot be found, leaving the later pointers
        // null; httpExchange checks the failure text before any of them is used.
        const bool all = library.resolve("curl_version_info", versionInfo)
                         && library.resolve("curl_global_init", global_init)
                         && library.resolve("curl_easy_init", easy_init)
                         && library.resolve("curl_easy_setopt", easy_setopt)
                         && library.resolve("curl_easy_perform", easy_perform)
                         && library.resolve("curl_easy_getinfo", easy_getinfo)
                         && library.resolve("curl_easy_cleanup", easy_cleanup)
                         && library.resolve("curl_easy_strerror", easy_strerror)
                         && library.resolve("curl_slist_append", slist_append)
                         && library.resolve("curl_slist_free_all", slist_free_all)
                         && library.resolve("curl_url", url) && library.resolve("curl_url_set", url_set)
                         && library.resolve("curl_url_get", url_get)
                         && library.resolve("curl_url_cleanup", url_cleanup) && library.resolve("curl_free", free);
        if (!all) {
            failure = library.error();
            return;
        }
        // The version check runs before global_init, so an older library is never initialised and
        // every exchange fails with this message.
        const curl_version_info_data *info = versionInfo(CURLVERSION_NOW);
        if (!info || info->version_num < kCurlMinVersion)
            failure = QStringLiteral("libcurl %1 is older than 7.85.0").arg(QString::fromLatin1(info ? info->version : "?"));
        else if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            failure = QStringLiteral("curl_global_init failed");
    }
};

// Loaded and initialised once, by whichever thread asks first.
const CurlLibrary &lib()
{
    static const CurlLibrary loaded;
    return loaded;
}

// Per-exchange state shared with the callbacks through their user pointer; it lives on
// httpExchange's stack across all perform calls of one exchange, redirects included.
struct Transfer {
    const HttpRequest *request = nullptr;
    HttpResponse *response = nullptr;
    QByteArray upload;          // PUT body
    qint64 uploadPos = 0;
    // These three flags record why a callback ended the transfer; errorOf reads them before
    // libcurl's own code, which would only say that a callback failed.
    bool overCap = false;
    bool cancelled = false;
    bool sinkFailed = false;
    long status = 0;            // of the reply being received
    qint64 received = 0;        // body bytes of that reply
    // Both start at -1 so the first progress call, at zero bytes, always differs and is reported.
    curl_off_t lastNow = -1;
    curl_off_t lastTotal = -1;
};

bool cancelRequested(const Transfer &t)
{
    // A null cancel pointer means the exchange cannot be cancelled from another thread.
    return t.request->cancel && t.request->cancel->load();
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    const qint64 cap = t->request->maxBodyBytes;
    // The cap counts the current reply only: with a cap of 100, 90 bytes received and a 20-byte
    // piece, 110 exceeds 100, so 0 is returned and libcurl aborts the transfer, which errorOf
    // reports as TooLarge.
    if (cap >= 0 && t->received + qint64(n) > cap) {
        t->overCap = true;
        return 0;
    }
    t->received += qint64(n);
    // Only 2xx bodies go to the sink; an error page or a 3xx body is still collected in
    // response->body, so the caller can read it.
    if (t->request->bodySink && t->status >= 200 && t->status < 300) {
        if (!t->request->bodySink(data, qint64(n))) {
            t->sinkFailed = true;
            return 0;
        }
        return n;
    }
    t->response->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A status line starts the headers of a new reply (after a redirect or
    // an interim 1xx reply): keep only those of the last one.
    if (line.startsWith("HTTP/")) {
        t->response->headerLines.clear();
        const QList<QByteArray> parts = line.split(' ');
        // "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404" and more, giving 404, and "HTTP/2
        // 200" gives 200; a status line without a second field gives 0. Resetting received starts
        // the body cap afresh for this reply.
        t->status = parts.size() > 1 ? parts[1].toLong() : 0;
        t->received = 0;
    }
    // The empty line that ends the headers is not kept.
    if (!line.isEmpty())
        t->response->headerLines.append(QString::fromUtf8(line));
    return n;
}

size_t onUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    // Returning 0 once uploadPos reaches the end tells libcurl the body is complete; httpExchange
    // rewinds uploadPos before a redirected request sends it again.
    const qint64 left = t->upload.size() - t->uploadPos;
    const qint64 n = std::min<qint64>(left, qint64(size * count));
    std::memcpy(buffer, t->upload.constData() + t->uploadPos, size_t(n));
    t->uploadPos += n;
    return size_t(n);
}

int onProgress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    // Returning non-zero makes libcurl abort with CURLE_ABORTED_BY_CALLBACK; cancel is checked on
    // every call, while the progress function is called only when a count changed.
    if (cancelRequested(*t)) {
        t->cancelled = true;
        return 1;
    }
    if (t->request->progress && (dlnow != t->lastNow || dltotal != t->lastTotal)) {
        t->lastNow = dlnow;
        t->lastTotal = dltotal;
        // libcurl reports a total of 0 while the size is unknown, which is passed on as -1.
        if (!t->request->progress(qint64(dlnow), dltotal > 0 ? qint64(dltotal) : -1)) {
            t->cancelled = true;
            return 1;
        }
    }
    return 0;
}

bool hasHeader(const QStringList &lines, const QString &name)
{
    // Only the text before the first colon is compared, with surrounding spaces and case ignored:
    // " accept : x" matches "Accept", and a line without a colon never matches.
    for (const QString &l : lines) {
        const qsizetype colon = l.indexOf(u':');
        if (colon >= 0 && l.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpResponse::Error errorOf(CURLcode code, const Transfer &t, CURL *curl)
{
    // The callback flags are checked before the code, because a callback that returned 0 shows up
    // in the code only as a generic write failure.
    if (t.overCap)
        return HttpResponse::TooLarge;
    if (t.sinkFailed)
        return HttpResponse::Other;
    if (t.cancelled)
        return HttpResponse::Cancelled;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpResponse::Connect;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        // A time-out before any connection was made (connect time 0) counts as a connect failure;
        // once connected, as a transfer time-out.
        lib().easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        return connected > 0 ? HttpResponse::Timeout : HttpResponse::Connect;
    }
    case CURLE_FILESIZE_EXCEEDED:
        return HttpResponse::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpResponse::Cancelled;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpResponse::Redirect;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Refusing to follow a redirect to another scheme.
        if (t.response->status >= 300 && t.response->status < 400)
            return HttpResponse::Redirect;
        return HttpResponse::BadUrl;
    case CURLE_URL_MALFORMAT:
        return HttpResponse::BadUrl;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return HttpResponse::Tls;
    default:
        return HttpResponse::Other;
    }
}

// "scheme://host:port" of an address in lower case, the default port filled
// in; empty when it is not one.
std::string originOf(const char *url)
{
    CURLU *u = lib().url();
    std::string origin;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (u && lib().url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK
        && lib().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && lib().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK
        && lib().url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = QString::fromUtf8(scheme).toLower().toStdString() + "://"
                 + QString::fromUtf8(host).toLower().toStdString() + ":" + port;
    }
    // The parts are freed and the handle cleaned up whether or not parsing got that far.
    lib().free(scheme);
    lib().free(host);
    lib().free(port);
    lib().url_cleanup(u);
    return origin;
}

HttpResponse failed(HttpResponse::Error error, const QString &text)
{
    // The reply has status 0, no body and no headers, so callers see only error and errorText.
    HttpResponse r;
    r.error = error;
    r.errorText = text;
    return r;
}

} // namespace

HttpResponse httpExchange(const HttpRequest &request)
{
    // A libcurl that could not be loaded, is too old or failed to initialise turns every exchange
    // into Other with that reason.
    if (!lib().failure.isEmpty())
        return failed(HttpResponse::Other, lib().failure);

    const QString method = request.method.toUpper();
    if (method != u"GET" && method != u"POST" && method != u"PUT" && method != u"DELETE")
        return failed(HttpResponse::Other, QStringLiteral("unsupported method %1").arg(request.method));
    const QString scheme = request.url.section(u':', 0, 0).toLower();
    if (!request.url.contains(QStringLiteral("://")) || (scheme != u"http" && scheme != u"https"))
        return failed(HttpResponse::BadUrl, QStringLiteral("not an http or https address"));
    for (const QString &l : request.headerLines) {
        // A line break inside a header line would smuggle further headers.
        if (l.contains(u'\r') || l.contains(u'\n'))
            return failed(HttpResponse::Other, QStringLiteral("line break in a header line"));
    }

    HttpResponse response;
    Transfer t;
    t.request = &request;
    t.response = &response;

    CURL *curl = lib().easy_init();
    if (!curl)
        return failed(HttpResponse::Other, QStringLiteral("curl_easy_init failed"));

    curl_slist *headers = nullptr; // curl_slist_append copies each text
    // Header lines are added in the caller's order; the list must stay alive until the handle is
    // cleaned up, which is why it is freed last.
    auto addHeader = [&](const QByteArray &line) { headers = lib().slist_append(headers, line.constData()); };
    for (const QString &l : request.headerLines)
        addHeader(l.toUtf8());
    // An empty value removes a header that libcurl would add of its own.
    if (!hasHeader(request.headerLines, QStringLiteral("Accept")))
        addHeader("Accept:");
    // Both removals are skipped when the caller gave its own line of that name, so a header is
    // never sent twice.
    if (!hasHeader(request.headerLines, QStringLiteral("Expect")))
        addHeader("Expect:");

    const QByteArray url = request.url.toUtf8();
    // libcurl writes its detailed message here during perform; zeroed so an empty buffer means no
    // message and easy_strerror is used instead.
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    lib().easy_setopt(curl, CURLOPT_URL, url.constData());
    lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    lib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Environment proxies are not used: requests go where the address says.
    lib().easy_setopt(curl, CURLOPT_PROXY, "");
    lib().easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    lib().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    lib().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    // Progress calls are off by default; enabling them is what lets onProgress see cancel requests
    // during the transfer.
    lib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    if (request.connectTimeoutMs > 0)
        lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.stallSeconds > 0) {
        // A stallMinBytes below 1 is raised to 1, since a limit of 0 would switch the low-speed
        // check off.
        lib().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, request.stallMinBytes));
        lib().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stallSeconds);
    }
    if (request.totalSeconds > 0)
        lib().easy_setopt(curl, CURLOPT_TIMEOUT, request.totalSeconds);
    // libcurl can refuse a body early from its announced length (CURLE_FILESIZE_EXCEEDED); onBody
    // still enforces the cap when no length is announced.
    if (request.maxBodyBytes >= 0)
        lib().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBodyBytes));
    // Certificate and host name checks are switched together; 2 is libcurl's setting that checks
    // the name.
    const long verify = request.verifyTls ? 1L : 0L;
    lib().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
    lib().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.verifyTls ? 2L : 0L);

    if (method == u"POST") {
        lib().easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so it points into request.body, which the caller keeps
        // alive for the whole call; the explicit size lets the body contain zero bytes.
        lib().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        lib().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (method == u"PUT") {
        // The body is copied into the Transfer because onUpload reads it from there and it is
        // rewound per redirect.
        t.upload = request.body;
        lib().easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        lib().easy_setopt(curl, CURLOPT_READFUNCTION, onUpload);
        lib().easy_setopt(curl, CURLOPT_READDATA, &t);
        lib().easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body.size()));
    } else if (method == u"DELETE") {
        lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        lib().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    // Redirects are followed here, not by libcurl, so that each new address
    // is checked before anything is sent there.
    const std::string origin = originOf(url.constData());
    std::string next;
    // Counts redirects taken so far; with maxRedirects 2, the first two 3xx replies are followed
    // and a third ends with Redirect.
    long hops = 0;
    for (;;) {
        const CURLcode code = lib().easy_perform(curl);
        long status = 0;
        lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The status of a reply is kept even on failure, so errorOf and the caller still see, for
        // example, a 3xx code.
        response.status = status;
        if (code != CURLE_OK) {
            response.error = errorOf(code, t, curl);
            response.errorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : lib().easy_strerror(code));
            break;
        }
        if (status < 300 || status >= 400)
            break;
        // With redirects off, the 3xx reply's status, headers and body are returned along with the
        // Redirect error.
        if (request.maxRedirects <= 0) {
            response.error = HttpResponse::Redirect;
            response.errorText = QStringLiteral("redirect not followed (HTTP %1)").arg(status);
            break;
        }
        char *location = nullptr;
        // libcurl gives the Location target resolved against the current address, or null when the
        // reply has none.
        lib().easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!location)
            break; // a 3xx without a place to go is the reply
        if (hops >= request.maxRedirects) {
            response.error = HttpResponse::Redirect;
            response.errorText = QStringLiteral("more than %1 redirects").arg(request.maxRedirects);
            break;
        }
        // Every hop is compared with the first address's origin, not the previous hop; an empty
        // origin is refused since two unparsable addresses would otherwise compare equal.
        if (originOf(location) != origin || origin.empty()) {
            response.error = HttpResponse::Redirect;
            response.errorText = QStringLiteral("redirect to another scheme, host or port refused");
            break;
        }
        ++hops;
        next = location;
        lib().easy_setopt(curl, CURLOPT_URL, next.c_str());
        // As browsers do: 303, and 301/302 after a POST, fetch the new place.
        if ((status == 303 && method != u"GET") || ((status == 301 || status == 302) && method == u"POST")) {
            lib().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            // Clearing the custom method stops a DELETE from being sent to the new place, and
            // HTTPGET switches off a POST or PUT body.
            lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<const char *>(nullptr));
        }
        // The next reply starts with an empty body and the upload rewound; onHeader clears the
        // header lines when its status line arrives.
        t.uploadPos = 0;
        response.body.clear();
    }

    // The handle is cleaned up before the header list it still refers to is freed.
    lib().easy_cleanup(curl);
    lib().slist_free_all(headers);
    return response;
}

QByteArray percentEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // Three bytes per input byte is the largest possible output, so appending never reallocates.
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Only these characters pass through; "a b+é" becomes "a%20b%2B%C3%A9", each other byte
        // written as '%' and its high and low nibble in upper-case hex.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~') {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return out;
}

QByteArray formEncode(const QStringList &lines)
{
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // '&' goes before every pair but the first, so there is no leading or trailing separator;
        // an empty list gives an empty body.
        if (i)
            out.append('&');
        // Name and value come from fieldName and fieldValue and are percent-encoded separately, so
        // a '=' or '&' inside either cannot split the pair.
        out.append(percentEncode(fieldName(lines[i])));
        out.append('=');
        out.append(percentEncode(fieldValue(lines[i])));
    }
    return out;
}

} // namespace vemo
