/*
 * These tests cover vemo::httpExchange and the form encoders against RawServer, a loopback server
 * on plain sockets. RawServer lets each test see the exact bytes the client sent and reply with
 * any bytes, status or timing. A test fills an HttpRequest, calls httpExchange and gets an
 * HttpResponse back, then checks it together with the requests the server recorded. The cases
 * cover header lines sent as given, methods and bodies, and non-200 replies. They also cover
 * redirect limits and the same-origin rule for redirects, refused URLs and header lines, refused
 * connections, stall and overall timeouts, the body size cap, progress reports and cancellation.
 */
#include "httpclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <map>
#include <thread>
#include <vector>

using namespace vemo;
using namespace std::chrono_literals;

namespace {

// A loopback HTTP server that hands each raw request (header block and body,
// byte for byte) to a handler, which writes the raw reply. Each connection
// is served on its own thread, one request each; it is closed after the
// handler returns.
class RawServer {
public:
    using Handler = std::function<void(RawServer &, int fd, const std::string &request)>;

    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The accept
    // thread starts last, once the port is known.
    explicit RawServer(Handler handler) : handler_(std::move(handler))
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(listenFd_, 16) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }

    // stopping_ is set under the lock and every pause is woken, so handlers waiting in pause
    // return. The accept loop is joined before the connection threads because only that loop adds
    // to connections_.
    ~RawServer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        thread_.join();
        for (std::thread &t : connections_)
            t.join();
        ::close(listenFd_);
    }

    int port() const { return port_; }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

    // A copy is returned under the lock, since serve threads append to the list at the same time.
    std::vector<std::string> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Sleeps up to the given time, returning early when the server stops.
    void pause(std::chrono::milliseconds ms)
    {
        std::unique_lock lock(mutex_);
        stopped_.wait_for(lock, ms, [this] { return stopping_; });
    }

    static bool send(int fd, const std::string &bytes)
    {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. The call
        // counts as success only when every byte went out in one send.
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // extraHeaders must end each line with CRLF, as in "X-Trace: 7\r\n". Content-Length is taken
    // from the body given.
    static void reply(int fd, const std::string &status, const std::string &body,
                      const std::string &extraHeaders = {})
    {
        send(fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size())
                     + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    }

private:
    void loop()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            pollfd p{listenFd_, POLLIN, 0};
            // The 50 ms poll timeout makes the loop check stopping_ at least that often, even when
            // no client connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Each accepted connection gets its own thread, so a slow handler does not block the
            // next accept.
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        // The request is recorded before the handler runs, so it is kept even when the handler
        // stalls or fails.
        const std::string request = readRequest(fd);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        handler_(*this, fd, request);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    // Reads until the header block and Content-Length bytes of body have arrived, or until the
    // peer closes, or after 2 seconds with no data. A request without Content-Length ends at its
    // blank line.
    static std::string readRequest(int fd)
    {
        std::string data;
        char buf[4096];
        size_t bodyStart = std::string::npos;
        size_t length = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, size_t(n));
            if (bodyStart == std::string::npos) {
                const size_t end = data.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                bodyStart = end + 4;
                // The header block is lowercased so that any casing of Content-Length is found.
                // The search starts with CRLF, which skips the request line, and 17 is the length
                // of that search string.
                std::string lower = data.substr(0, end);
                for (char &c : lower)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                const size_t cl = lower.find("\r\ncontent-length:");
                if (cl != std::string::npos)
                    length = std::stoul(lower.substr(cl + 17));
            }
            if (data.size() >= bodyStart + length)
                break;
        }
        return data;
    }

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> connections_; // touched by the accept loop only
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
};

// Splits the header block into lines, with the request or status line first, and stops at the
// blank line.
std::vector<std::string> headerLinesOf(const std::string &request)
{
    std::vector<std::string> lines;
    const size_t end = request.find("\r\n\r\n");
    size_t pos = 0;
    while (pos < end) {
        const size_t eol = request.find("\r\n", pos);
        lines.push_back(request.substr(pos, eol - pos));
        pos = eol + 2;
    }
    return lines;
}

std::string bodyOf(const std::string &request)
{
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// Compares only the prefix, ignoring ASCII case, as HTTP header names are matched.
bool startsWithNoCase(const std::string &s, const std::string &prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Takes a free port from the kernel and releases it, so nothing listens there and a connect to it
// is expected to be refused.
int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The lines keep their odd spacing and casing, such as no space after a colon and a trailing
// comma, so a test can check that they reach the wire unchanged.
const QStringList kServiceHeaders = {
    "content-type:application/x-www-form-urlencoded",
    "Connection: keep-alive",
    "User-Agent: winapi",
    "Accept: application/json,",
    "AcceptCharSet:UTF-8",
    "Accept-Language: zh-cn,zh;q=0.5",
};

} // namespace

// Each line splits at its first '=' into a name and a value, and both are percent-encoded as
// UTF-8. Unreserved "-._~" are kept, and a space becomes %20, not '+'. A line without '=' gives an
// empty name, lines are joined with '&', and no lines give an empty body.
TEST(HttpClient, FormEncodingOfNamesAndValues)
{
    const struct {
        QStringList lines;
        const char *body;
    } cases[] = {
        {{"a=b"}, "a=b"},
        {{QString::fromUtf8("fname=张三")}, "fname=%E5%BC%A0%E4%B8%89"},
        {{"x=a=b"}, "x=a%3Db"},
        {{"x=1+1"}, "x=1%2B1"},
        {{"x=a&b"}, "x=a%26b"},
        {{"x=100%"}, "x=100%25"},
        {{"x=a b "}, "x=a%20b%20"},
        {{"x=-._~"}, "x=-._~"},
        {{QString::fromUtf8("x=😀")}, "x=%F0%9F%98%80"},
        {{"k="}, "k="},
        {{"novalue"}, "=novalue"},
        {{QString::fromUtf8("名=v")}, "%E5%90%8D=v"},
        {{"t=2", "s=Wjzblist.getListpage", "a=1", "sign=ff"}, "t=2&s=Wjzblist.getListpage&a=1&sign=ff"},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formEncode(c.lines), QByteArray(c.body)) << c.lines.join('|').toStdString();
    // percentEncode also encodes '/', which is reserved.
    EXPECT_EQ(percentEncode("A+ /"), QByteArray("A%2B%20%2F"));
}

TEST(HttpClient, SendsHeaderLinesVerbatimInOrderAndNothingOfItsOwnButHostAndLength)
{
    RawServer server([](RawServer &, int fd, const std::string &) { RawServer::reply(fd, "200 OK", "{\"ret\":200}"); });
    HttpRequest req;
    req.method = "POST";
    req.url = server.url("/api");
    req.headerLines = kServiceHeaders;
    req.body = formEncode({"s=wkuser.login", "u=a b", "sign=0f"});
    const HttpResponse res = httpExchange(req);
    ASSERT_TRUE(res.ok()) << res.errorText.toStdString();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, QByteArray("{\"ret\":200}"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto lines = headerLinesOf(requests[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "POST /api HTTP/1.1");
    std::vector<std::string> given;
    // Host and Content-Length are the only lines the client may add. All other lines must equal
    // kServiceHeaders, in order and byte for byte.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (startsWithNoCase(lines[i], "Host:") || startsWithNoCase(lines[i], "Content-Length:"))
            continue;
        given.push_back(lines[i]);
    }
    std::vector<std::string> expected;
    for (const QString &l : kServiceHeaders)
        expected.push_back(l.toStdString());
    EXPECT_EQ(given, expected);
    EXPECT_EQ(bodyOf(requests[0]), "s=wkuser.login&u=a%20b&sign=0f");
}

TEST(HttpClient, MethodsAndBodies)
{
    RawServer server([](RawServer &, int fd, const std::string &) { RawServer::reply(fd, "200 OK", "ok"); });
    const struct {
        const char *method;
        QByteArray body;
        const char *requestLine;
    } cases[] = {
        {"GET", {}, "GET /x HTTP/1.1"},
        {"POST", "a=1", "POST /x HTTP/1.1"},
        {"PUT", QByteArray(70000, 'j'), "PUT /x HTTP/1.1"},
        {"DELETE", {}, "DELETE /x HTTP/1.1"},
    };
    size_t seen = 0;
    for (const auto &c : cases) {
        HttpRequest req;
        req.method = c.method;
        req.url = server.url("/x");
        req.headerLines = {"Authorization: tok"};
        req.body = c.body;
        const HttpResponse res = httpExchange(req);
        ASSERT_TRUE(res.ok()) << c.method << " " << res.errorText.toStdString();
        const auto requests = server.requests();
        // seen rises by one per case, so each exchange must reach the server as exactly one
        // request.
        ASSERT_EQ(requests.size(), ++seen);
        const auto lines = headerLinesOf(requests.back());
        EXPECT_EQ(lines[0], c.requestLine);
        EXPECT_EQ(bodyOf(requests.back()), c.body.toStdString()) << c.method;
        for (const auto &l : lines) {
            // No Accept, Expect or User-Agent of libcurl's own; a PUT gets no form type.
            EXPECT_FALSE(startsWithNoCase(l, "Accept:")) << c.method << ": " << l;
            EXPECT_FALSE(startsWithNoCase(l, "Expect:")) << c.method << ": " << l;
            EXPECT_FALSE(startsWithNoCase(l, "User-Agent:")) << c.method << ": " << l;
            // Only POST may carry a Content-Type.
            if (std::string(c.method) != "POST") {
                EXPECT_FALSE(startsWithNoCase(l, "Content-Type:")) << c.method << ": " << l;
            }
        }
    }
}

TEST(HttpClient, ReplyOfAnyStatusIsAReply)
{
    RawServer server([](RawServer &, int fd, const std::string &) {
        RawServer::reply(fd, "500 Internal Server Error", "<html>oops</html>", "X-Trace: 7\r\n");
    });
    HttpRequest req;
    req.url = server.url("/");
    const HttpResponse res = httpExchange(req);
    // A 500 still counts as ok(): the error field reflects the transport, not the status code.
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, QByteArray("<html>oops</html>"));
    EXPECT_TRUE(res.headerLines.contains("X-Trace: 7"));
    EXPECT_EQ(res.headerLines.value(0), "HTTP/1.1 500 Internal Server Error");
}

TEST(HttpClient, RedirectsRefusedFollowedWithinTheLimitAndOnlyToHttp)
{
    // /r<n> redirects to /r<n-1>; /r0 is the final reply. /ftp and /file point
    // at other schemes.
    RawServer server([](RawServer &, int fd, const std::string &request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        // The path is the text between the first and last spaces of the request line.
        const std::string path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        if (path == "/r0")
            RawServer::reply(fd, "200 OK", "final", "X-Last: yes\r\n");
        else if (path == "/ftp")
            RawServer::reply(fd, "302 Found", "", "Location: ftp://127.0.0.1/x\r\n");
        else if (path == "/file")
            RawServer::reply(fd, "302 Found", "", "Location: file:///etc/passwd\r\n");
        else
            RawServer::reply(fd, "302 Found", "moved", "Location: /r" + std::to_string(std::stoi(path.substr(2)) - 1) + "\r\n");
    });
    const struct {
        const char *path;
        long maxRedirects;
        HttpResponse::Error error;
        long status;
    } cases[] = {
        {"/r1", 0, HttpResponse::Redirect, 302},
        {"/r3", 3, HttpResponse::None, 200},
        {"/r3", 2, HttpResponse::Redirect, 302},
        {"/ftp", 5, HttpResponse::Redirect, 302},
        {"/file", 5, HttpResponse::Redirect, 302},
    };
    for (const auto &c : cases) {
        HttpRequest req;
        req.method = "POST";
        req.body = "a=1";
        req.url = server.url(c.path);
        req.maxRedirects = c.maxRedirects;
        const HttpResponse res = httpExchange(req);
        EXPECT_EQ(res.error, c.error) << c.path << " " << c.maxRedirects << " " << res.errorText.toStdString();
        EXPECT_EQ(res.status, c.status) << c.path << " " << c.maxRedirects;
        if (c.error == HttpResponse::None) {
            EXPECT_EQ(res.body, QByteArray("final"));
            EXPECT_TRUE(res.headerLines.contains("X-Last: yes"));
            // After a followed chain, the response holds only the final reply's headers, with no
            // Location line from the earlier hops.
            EXPECT_FALSE(res.headerLines.join('\n').contains("Location"));
        }
    }
}

TEST(HttpClient, RedirectsAreFollowedOnlyToTheSameSchemeHostAndPort)
{
    RawServer elsewhere([](RawServer &, int fd, const std::string &) { RawServer::reply(fd, "200 OK", "stolen"); });
    const std::string other = std::to_string(elsewhere.port());
    // selfPort is captured by reference and set only after the server exists, when its port is
    // known. The handler first runs on a request, which comes later.
    int selfPort = 0;
    RawServer server([&](RawServer &, int fd, const std::string &request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        const std::string path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        const std::string self = std::to_string(selfPort);
        const std::map<std::string, std::string> to = {
            {"/port", "http://127.0.0.1:" + other + "/api"},
            {"/host", "http://localhost:" + self + "/final"},
            {"/https", "https://127.0.0.1:" + self + "/final"},
            {"/same", "http://127.0.0.1:" + self + "/final"},
            {"/relative", "/final"},
        };
        if (path == "/final")
            RawServer::reply(fd, "200 OK", bodyOf(request));
        else
            RawServer::reply(fd, "307 Temporary Redirect", "", "Location: " + to.at(path) + "\r\n");
    });
    selfPort = server.port();
    const struct {
        const char *path;
        HttpResponse::Error error;
    } cases[] = {
        {"/port", HttpResponse::Redirect},
        {"/host", HttpResponse::Redirect},
        {"/https", HttpResponse::Redirect},
        {"/same", HttpResponse::None},
        {"/relative", HttpResponse::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest req;
        req.method = "POST";
        req.body = "token=secret&p=digest";
        req.url = server.url(c.path);
        req.maxRedirects = 5;
        const HttpResponse res = httpExchange(req);
        EXPECT_EQ(res.error, c.error) << res.errorText.toStdString();
        if (c.error == HttpResponse::None) {
            EXPECT_EQ(res.status, 200);
            EXPECT_EQ(res.body, QByteArray("token=secret&p=digest")); // a 307 sends the body again
        } else {
            EXPECT_EQ(res.status, 307);
        }
    }
    // None of the refused redirects sent a request to the other server.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, AddressesThatAreNotHttpAreRefused)
{
    // Any URL whose scheme is not http, including one with no scheme, fails with BadUrl before any
    // connection is made.
    for (const char *url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "gopher://127.0.0.1/"}) {
        HttpRequest req;
        req.url = url;
        EXPECT_EQ(httpExchange(req).error, HttpResponse::BadUrl) << url;
    }
}

TEST(HttpClient, HeaderLineWithLineBreakIsRefused)
{
    RawServer server([](RawServer &, int fd, const std::string &) { RawServer::reply(fd, "200 OK", "ok"); });
    HttpRequest req;
    req.url = server.url("/");
    req.headerLines = {"Authorization: a\r\nX-Evil: 1"};
    EXPECT_FALSE(httpExchange(req).ok());
    // A line break inside a header line is refused before anything is sent, so the server records
    // no request.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RefusedPortIsAConnectError)
{
    HttpRequest req;
    // connectTimeoutMs bounds the wait in case the refusal does not arrive.
    req.url = QStringLiteral("http://127.0.0.1:%1/api").arg(unusedPort());
    req.connectTimeoutMs = 2000;
    const HttpResponse res = httpExchange(req);
    EXPECT_EQ(res.error, HttpResponse::Connect) << res.errorText.toStdString();
    EXPECT_FALSE(res.errorText.isEmpty());
}

TEST(HttpClient, StallEndsTheTransferWithATimeout)
{
    RawServer server([](RawServer &s, int fd, const std::string &) {
        // The reply promises 100 bytes but sends 3 and then goes quiet, so the one-second stall
        // limit ends the transfer.
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        s.pause(10s);
    });
    HttpRequest req;
    req.url = server.url("/");
    req.stallSeconds = 1;
    const HttpResponse res = httpExchange(req);
    EXPECT_EQ(res.error, HttpResponse::Timeout) << res.errorText.toStdString();
}

TEST(HttpClient, OverallDeadlineEndsATrickleThatNeverStalls)
{
    // Two bytes every 100 ms is about 20 bytes a second, so the 2-second deadline stops the body
    // near 40 bytes, far below the 400 bytes a full trickle would send.
    RawServer server([](RawServer &s, int fd, const std::string &) {
        if (!RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"))
            return;
        for (int i = 0; i < 200 && RawServer::send(fd, "ab"); ++i)
            s.pause(100ms);
    });
    HttpRequest req;
    req.url = server.url("/");
    req.stallSeconds = 1; // two bytes every 0.1 s never stall
    req.totalSeconds = 2;
    const HttpResponse res = httpExchange(req);
    EXPECT_EQ(res.error, HttpResponse::Timeout) << res.errorText.toStdString();
    EXPECT_LT(res.body.size(), 200);
}

TEST(HttpClient, BodyOverTheCapIsTooLarge)
{
    const std::string big(5000, 'x');
    RawServer server([&big](RawServer &, int fd, const std::string &request) {
        // "/sized" announces 5000 bytes up front, while "/unsized" sends no length and marks the
        // end by closing.
        if (request.find("GET /sized") == 0)
            RawServer::reply(fd, "200 OK", big);
        else // no length given: the cap is met while receiving
            RawServer::send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
    });
    for (const char *path : {"/sized", "/unsized"}) {
        HttpRequest req;
        req.url = server.url(path);
        req.maxBodyBytes = 1000;
        const HttpResponse res = httpExchange(req);
        EXPECT_EQ(res.error, HttpResponse::TooLarge) << path << " " << res.errorText.toStdString();
        // A cap equal to the body size still succeeds, so a body exactly at the limit is allowed.
        req.maxBodyBytes = 5000;
        const HttpResponse whole = httpExchange(req);
        EXPECT_TRUE(whole.ok()) << path;
        EXPECT_EQ(whole.body.size(), 5000);
    }
}

TEST(HttpClient, ProgressReportsBytesAndTotal)
{
    const std::string body(200000, 'p');
    RawServer server([&body](RawServer &, int fd, const std::string &) { RawServer::reply(fd, "200 OK", body); });
    std::vector<std::pair<qint64, qint64>> calls;
    HttpRequest req;
    req.url = server.url("/");
    req.progress = [&calls](qint64 received, qint64 total) {
        calls.emplace_back(received, total);
        return true;
    };
    const HttpResponse res = httpExchange(req);
    ASSERT_TRUE(res.ok());
    ASSERT_FALSE(calls.empty());
    // The last report gives 200000 bytes of 200000, and the received counts never go down.
    EXPECT_EQ(calls.back(), std::make_pair(qint64(body.size()), qint64(body.size())));
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i - 1].first, calls[i].first);
}

TEST(HttpClient, CancelByProgressOrFlag)
{
    // The flag is set by the server once part of the body is out, so the
    // transfer is cancelled midway.
    std::atomic<bool> cancel{false};
    RawServer server([&cancel](RawServer &s, int fd, const std::string &) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'c'));
        cancel = true;
        s.pause(10s);
    });
    {
        HttpRequest req;
        req.url = server.url("/");
        // The callback returns true only while nothing has been received, so the first report
        // after data arrives cancels the transfer.
        req.progress = [](qint64 received, qint64) { return received == 0; };
        EXPECT_EQ(httpExchange(req).error, HttpResponse::Cancelled);
    }
    {
        // The flag is reset first because the server set it during the previous exchange. Once the
        // server sets it again, the exchange ends with Cancelled instead of waiting out the
        // 10-second pause.
        cancel = false;
        HttpRequest req;
        req.url = server.url("/");
        req.cancel = &cancel;
        const HttpResponse res = httpExchange(req);
        EXPECT_EQ(res.error, HttpResponse::Cancelled) << res.errorText.toStdString();
    }
}
