#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace vemo::service {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies over the cap are read and dropped up to this size, so that the
// client gets to read the refusal; beyond it the connection just ends.
constexpr size_t kMaxDiscardBytes = 64u << 20;

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return out;
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

bool isToken(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
    });
}

// The request line and headers (without the blank line). False on a
// malformed head; `length` is the declared body length.
bool parseHead(std::string_view head, HttpRequest &request, size_t &length, bool &keepAlive, int &status)
{
    status = 400;
    size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return false;
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(request.method) || request.target.empty() || request.target.front() != '/'
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return false;
    if (std::any_of(request.target.begin(), request.target.end(),
                    [](unsigned char c) { return c <= 32 || c == 127; }))
        return false;
    request.path = request.target.substr(0, request.target.find('?'));

    keepAlive = version == "HTTP/1.1";
    length = 0;
    bool lengthSeen = false;
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view field = head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos || !isToken(field.substr(0, colon)))
            return false;
        const std::string_view value = trimBlanks(field.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 32 && c != '\t'; }))
            return false;
        std::string name = lowerAscii(field.substr(0, colon));
        if (name == "content-length") {
            if (lengthSeen || value.empty() || value.size() > 15
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            length = size_t(std::stoull(std::string(value)));
            lengthSeen = true;
        } else if (name == "transfer-encoding") {
            status = 501; // bodies come with a length
            return false;
        } else if (name == "connection") {
            const std::string v = lowerAscii(value);
            if (v.find("close") != std::string::npos)
                keepAlive = false;
            else if (v.find("keep-alive") != std::string::npos)
                keepAlive = true;
        }
        request.headers.emplace_back(std::move(name), std::string(value));
    }
    return true;
}

} // namespace

std::string HttpRequest::header(std::string_view lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

std::string serializeResponse(const HttpResponse &response, bool keepAlive)
{
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

struct HttpServer::Connection {
    enum State { Idle, Reading, Busy, Writing };

    int fd = -1;
    State state = Idle;
    Clock::time_point deadline;
    int served = 0;

    std::string in;         // bytes read and not yet part of a handed-over request
    size_t headEnd = 0;     // where the body starts; 0 while the head is incomplete
    size_t length = 0;      // declared body length
    size_t discarded = 0;   // body bytes dropped from a body over the cap
    bool tooLarge = false;
    bool keepAlive = true;
    HttpRequest request;

    std::string out;
    size_t outPos = 0;
};

HttpServer::HttpServer(HttpLimits limits, Handler handler) : m_limits(limits), m_handler(std::move(handler))
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpServer::~HttpServer()
{
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

int HttpServer::listen(const std::string &address, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (m_wakeFd < 0 || getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    for (addrinfo *a = found; a && m_listenFd < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0)
            m_listenFd = fd;
        else
            close(fd);
    }
    freeaddrinfo(found);
    if (m_listenFd < 0)
        return -1;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&bound), &size);
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

void HttpServer::stop()
{
    m_stopping = true;
    wake();
    m_jobsReady.notify_all();
}

void HttpServer::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
}

void HttpServer::workerLoop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobsReady.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        HttpResponse response;
        try {
            response = m_handler(job.request);
        } catch (...) {
            response = HttpResponse{500, "text/plain", "internal error"};
        }
        std::string reply = serializeResponse(response, job.keepAlive);
        {
            std::lock_guard lock(m_mutex);
            m_done.push_back(Done{job.connection, std::move(reply), job.keepAlive});
        }
        wake();
    }
}

void HttpServer::run()
{
    if (m_listenFd < 0)
        return;
    const int workerCount = m_limits.workers > 0 ? m_limits.workers : 64;
    // Room for the files the workers open besides the connections.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        m_limits.maxConnections = int(std::min<long long>(m_limits.maxConnections, (long long)(files.rlim_cur) - 2 * workerCount - 32));
    m_limits.maxConnections = std::max(m_limits.maxConnections, 8);
    std::vector<std::thread> workers;
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back([this] { workerLoop(); });

    std::map<std::uint64_t, Connection> connections;
    std::uint64_t nextId = 1;

    auto startWrite = [this](Connection &c, std::string reply, bool keepAlive) {
        c.out = std::move(reply);
        c.outPos = 0;
        c.keepAlive = keepAlive;
        c.state = Connection::Writing;
        c.deadline = Clock::now() + std::chrono::seconds(m_limits.writeSeconds + c.out.size() / 65536);
    };
    auto refuse = [&](Connection &c, int status) {
        startWrite(c, serializeResponse(HttpResponse{status, "text/plain", reasonPhrase(status)}, false), false);
    };
    auto handOver = [&](std::uint64_t id, Connection &c, std::string body, std::string rest) {
        c.request.body = std::move(body);
        c.request.bodyTooLarge = c.tooLarge;
        const bool keepAlive = c.keepAlive && !c.tooLarge && c.served + 1 < m_limits.maxRequestsPerConnection;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(Job{id, std::move(c.request), keepAlive});
        }
        m_jobsReady.notify_one();
        c.request = HttpRequest();
        c.state = Connection::Busy;
        c.in = std::move(rest);
        c.headEnd = c.length = c.discarded = 0;
        c.tooLarge = false;
    };
    // Moves a reading connection on as far as the bytes it has allow.
    auto progress = [&](std::uint64_t id, Connection &c) {
        if (c.state != Connection::Reading)
            return;
        if (!c.headEnd) {
            const size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.in.size() > m_limits.maxHeaderBytes)
                    refuse(c, 431);
                return;
            }
            if (end + 4 > m_limits.maxHeaderBytes) {
                refuse(c, 431);
                return;
            }
            int status = 400;
            if (!parseHead(std::string_view(c.in).substr(0, end), c.request, c.length, c.keepAlive, status)) {
                refuse(c, status);
                return;
            }
            c.headEnd = end + 4;
            const bool expectsContinue = lowerAscii(c.request.header("expect")) == "100-continue";
            if (c.length > m_limits.maxBodyBytes) {
                c.tooLarge = true;
                c.discarded = std::min(c.in.size() - c.headEnd, c.length);
                c.in.erase(c.headEnd);
                // A client waiting for "100 Continue" sends nothing more; a
                // body too large even to drop is not waited for either.
                if (expectsContinue || c.length > kMaxDiscardBytes)
                    c.discarded = c.length;
            } else if (expectsContinue && c.in.size() - c.headEnd < c.length) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] const ssize_t n = send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
            }
        }
        if (c.tooLarge) {
            if (c.discarded >= c.length)
                handOver(id, c, {}, {});
            return;
        }
        if (c.in.size() - c.headEnd >= c.length)
            handOver(id, c, c.in.substr(c.headEnd, c.length), c.in.substr(c.headEnd + c.length));
    };
    auto startReading = [this](Connection &c) {
        if (c.state == Connection::Idle) {
            c.state = Connection::Reading;
            c.deadline = Clock::now() + std::chrono::seconds(m_limits.requestSeconds);
        }
    };
    // False when the connection is to end.
    auto readFrom = [&](std::uint64_t id, Connection &c) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0)
                return false;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            startReading(c);
            if (c.headEnd && c.tooLarge) {
                const size_t take = std::min(size_t(n), c.length - c.discarded);
                c.discarded += take;
            } else {
                c.in.append(buffer, size_t(n));
            }
            progress(id, c);
            if (c.state != Connection::Reading)
                return true;
        }
    };
    auto finishWrite = [&](std::uint64_t id, Connection &c) {
        if (!c.keepAlive)
            return false;
        ++c.served;
        c.out.clear();
        c.outPos = 0;
        c.state = Connection::Idle;
        c.deadline = Clock::now() + std::chrono::seconds(m_limits.idleSeconds);
        if (!c.in.empty()) {
            startReading(c);
            progress(id, c);
        }
        return true;
    };
    // False when the connection is to end.
    auto writeTo = [&](std::uint64_t id, Connection &c) {
        while (c.outPos < c.out.size()) {
            const ssize_t n = send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.outPos += size_t(n);
        }
        return finishWrite(id, c);
    };
    auto drop = [&](std::map<std::uint64_t, Connection>::iterator it) {
        close(it->second.fd);
        return connections.erase(it);
    };

    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!m_stopping) {
        std::deque<Done> done;
        {
            std::lock_guard lock(m_mutex);
            done.swap(m_done);
        }
        for (Done &d : done) {
            const auto it = connections.find(d.connection);
            if (it == connections.end())
                continue;
            startWrite(it->second, std::move(d.reply), d.keepAlive);
            if (!writeTo(it->first, it->second))
                drop(it);
        }

        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        fds.clear();
        ids.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, short(int(connections.size()) < m_limits.maxConnections ? POLLIN : 0), 0});
        for (auto &[id, c] : connections) {
            if (c.state == Connection::Busy)
                continue;
            fds.push_back({c.fd, short(c.state == Connection::Writing ? POLLOUT : POLLIN), 0});
            ids.push_back(id);
            next = std::min(next, c.deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        if (poll(fds.data(), nfds_t(fds.size()), int(std::max<long long>(0, wait) + 1)) < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                if (int(connections.size()) >= m_limits.maxConnections) {
                    close(fd);
                    continue;
                }
                const int yes = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                Connection &c = connections[nextId++];
                c.fd = fd;
                c.deadline = Clock::now() + std::chrono::seconds(m_limits.idleSeconds);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const auto it = connections.find(ids[i - 2]);
            if (it == connections.end())
                continue;
            Connection &c = it->second;
            const bool keep = c.state == Connection::Writing ? writeTo(it->first, c)
                            : (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ? readFrom(it->first, c)
                                                                              : true;
            // A reply may have begun while reading (a refusal): send what fits now.
            if (!keep || (c.state == Connection::Writing && c.outPos == 0 && !writeTo(it->first, c)))
                drop(it);
        }
        const Clock::time_point after = Clock::now();
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->second.state != Connection::Busy && it->second.deadline <= after)
                it = drop(it);
            else
                ++it;
        }
    }

    stop();
    for (std::thread &t : workers)
        t.join();
    for (auto &[id, c] : connections)
        close(c.fd);
}

} // namespace vemo::service
