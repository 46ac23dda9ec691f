#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <map>

namespace vemo::service {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies over the cap are read and dropped up to this size, so that the
// client gets to read the refusal; beyond it the connection just ends.
constexpr size_t kMaxDiscardBytes = 64u << 20;
// What one read takes, and what one sendfile() call sends at most.
constexpr size_t kReadChunk = 64u << 10;
constexpr size_t kFileWindow = 256u << 10;
// While over the buffered-byte ceiling, a connection below its share may
// still read this much, so that small requests keep coming in.
constexpr size_t kReserveBytes = 16u << 10;
// Refused connections read and dropped before they are closed, and how long.
constexpr size_t kMaxLingering = 256;
constexpr auto kLingerTime = std::chrono::seconds(2);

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
    case 503: return "Service Unavailable";
    default: return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

bool isToken(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
    });
}

} // namespace

bool parseHttpHead(std::string_view head, HttpRequest &request, size_t &length, bool &keepAlive, int &status)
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
    const std::uint64_t length = response.file ? response.file->size() : response.body.size();
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!response.file)
        out += response.body;
    return out;
}

std::shared_ptr<const FileBody> FileBody::open(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<const FileBody>(new FileBody(fd, std::uint64_t(st.st_size)));
}

FileBody::~FileBody()
{
    close(m_fd);
}

std::string FileBody::head(size_t n) const
{
    std::string out(size_t(std::min<std::uint64_t>(n, m_size)), '\0');
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = pread(m_fd, out.data() + done, out.size() - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    out.resize(done);
    return out;
}

// One client connection: what it has sent, what goes back, and where it
// stands. Only the poll thread touches it.
class HttpServer::Connection {
public:
    enum class State {
        Fresh,   // accepted, nothing sent yet
        Idle,    // between the requests of a kept connection
        Reading, // a request's head or body is arriving
        Busy,    // a worker has the request
        Writing, // the reply is going out; then Idle, or the end
    };

    Connection(int fd, std::string address, const HttpLimits &limits)
        : m_fd(fd), m_address(std::move(address)), m_limits(limits), m_since(Clock::now()),
          m_deadline(m_since + std::chrono::seconds(limits.idleSeconds))
    {
    }
    ~Connection()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd() const { return m_fd; }
    // The descriptor, which the connection no longer closes.
    int release() { return std::exchange(m_fd, -1); }
    const std::string &address() const { return m_address; }
    State state() const { return m_state; }
    // When the present state began (a request's state: its first byte).
    Clock::time_point since() const { return m_since; }
    size_t accounted = 0; // what the server counts of held() (HttpServer::account)

    // Request and reply bytes held in memory.
    size_t held() const { return m_in.size() + m_handedBytes + (m_out.size() - m_outPos); }

    // When it is cut unless it moves on. A paused connection (not read for
    // want of memory) is not held to the minimum rate.
    Clock::time_point deadline(bool paused) const
    {
        if (m_state != State::Reading || paused || m_limits.minRequestBytesPerSecond == 0)
            return m_deadline;
        const auto needed = std::chrono::milliseconds(m_received * 1000 / m_limits.minRequestBytesPerSecond);
        return std::min(m_deadline,
                        m_since + std::max<Clock::duration>(std::chrono::seconds(m_limits.rateGraceSeconds), needed));
    }

    // What poll() waits for; 0 while a worker has the request.
    short events(bool mayRead) const
    {
        if (m_state == State::Busy)
            return 0;
        if (m_state == State::Writing)
            return POLLOUT;
        return short((mayRead ? POLLIN : 0) | (m_outPos < m_out.size() ? POLLOUT : 0));
    }

    // No byte of a reply has gone out yet, so a refusal may take its place.
    bool unanswered() const { return m_state != State::Writing && m_outPos == 0 && m_out.empty(); }

    // Reads what has arrived, up to `allowance` bytes, and moves on as far
    // as it allows. False when the connection is to end.
    bool readAvailable(size_t allowance)
    {
        char buffer[kReadChunk];
        while (allowance > 0 && m_state != State::Busy && m_state != State::Writing) {
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, allowance), 0);
            if (n == 0)
                return false;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            allowance -= std::min(allowance, size_t(n));
            startReading();
            m_received += size_t(n);
            if (m_headEnd && m_tooLarge)
                m_discarded += std::min(size_t(n), m_length - m_discarded);
            else
                m_in.append(buffer, size_t(n));
            progress();
        }
        return true;
    }

    // True once a whole request has arrived; takeRequest() hands it over.
    bool hasRequest() const { return m_ready; }

    HttpRequest takeRequest(bool &keepAlive)
    {
        keepAlive = m_keepAlive && !m_tooLarge && m_served + 1 < m_limits.maxRequestsPerConnection;
        HttpRequest request = std::move(m_request);
        m_request = HttpRequest();
        m_handedBytes = m_headEnd + request.body.size();
        m_ready = false;
        m_headEnd = m_length = m_discarded = 0;
        m_tooLarge = false;
        return request;
    }

    // Sends the reply to the request handed over. False when the
    // connection is to end.
    bool reply(std::string text, std::shared_ptr<const FileBody> file, bool keepAlive)
    {
        m_keepAlive = keepAlive;
        m_handedBytes = 0;
        startWriting(text, std::move(file));
        return writePending();
    }

    // Writes what waits to go out, whole, however many calls it takes: the
    // text, then the file as the socket drains. False when the connection
    // is to end.
    bool writePending()
    {
        while (m_outPos < m_out.size()) {
            const ssize_t n = send(m_fd, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            m_outPos += size_t(n);
        }
        m_out.clear();
        m_outPos = 0;
        while (m_file && m_fileOffset < m_file->size()) {
            off_t offset = off_t(m_fileOffset);
            const ssize_t n = sendfile(m_fd, m_file->fd(), &offset,
                                       size_t(std::min<std::uint64_t>(kFileWindow, m_file->size() - m_fileOffset)));
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (n == 0)
                return false; // the file is shorter than it was
            m_fileOffset += std::uint64_t(n);
        }
        m_file.reset();
        if (m_state != State::Writing)
            return true;
        if (!m_keepAlive)
            return false;
        ++m_served;
        m_state = State::Idle;
        m_since = Clock::now();
        m_deadline = m_since + std::chrono::seconds(m_limits.idleSeconds);
        // A next request may have come with the last one.
        if (!m_in.empty()) {
            startReading();
            m_received = m_in.size();
            progress();
            if (m_state == State::Writing)
                return writePending();
        }
        return true;
    }

private:
    void startReading()
    {
        if (m_state == State::Fresh || m_state == State::Idle) {
            m_state = State::Reading;
            m_since = Clock::now();
            m_received = 0;
            m_deadline = m_since + std::chrono::seconds(m_limits.requestSeconds);
        }
    }

    void startWriting(std::string_view text, std::shared_ptr<const FileBody> file)
    {
        m_out.append(text);
        m_file = std::move(file);
        m_fileOffset = 0;
        m_state = State::Writing;
        m_since = Clock::now();
        const std::uint64_t total = m_out.size() + (m_file ? m_file->size() : 0);
        m_deadline = m_since + std::chrono::seconds(m_limits.writeSeconds + std::int64_t(total / 65536));
    }

    void refuse(int status)
    {
        m_keepAlive = false;
        startWriting(serializeResponse(HttpResponse{status, "text/plain", reasonPhrase(status)}, false), nullptr);
    }

    void handOver(std::string body, std::string rest)
    {
        m_request.body = std::move(body);
        m_request.bodyTooLarge = m_tooLarge;
        m_in = std::move(rest);
        m_state = State::Busy;
        m_ready = true;
    }

    // Parses the head once it is in, then waits for the body.
    void progress()
    {
        if (m_state != State::Reading)
            return;
        if (!m_headEnd) {
            const size_t end = m_in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (m_in.size() > m_limits.maxHeaderBytes)
                    refuse(431);
                return;
            }
            if (end + 4 > m_limits.maxHeaderBytes) {
                refuse(431);
                return;
            }
            int status = 400;
            if (!parseHttpHead(std::string_view(m_in).substr(0, end), m_request, m_length, m_keepAlive, status)) {
                refuse(status);
                return;
            }
            m_headEnd = end + 4;
            const bool expectsContinue = lowerAscii(m_request.header("expect")) == "100-continue";
            if (m_length > m_limits.maxBodyBytes) {
                m_tooLarge = true;
                m_discarded = std::min(m_in.size() - m_headEnd, m_length);
                m_in.erase(m_headEnd);
                // A client waiting for "100 Continue" sends nothing more; a
                // body too large even to drop is not waited for either.
                if (expectsContinue || m_length > kMaxDiscardBytes)
                    m_discarded = m_length;
            } else if (expectsContinue && m_in.size() - m_headEnd < m_length) {
                m_out.append("HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        if (m_tooLarge) {
            if (m_discarded >= m_length)
                handOver({}, {});
            return;
        }
        if (m_in.size() - m_headEnd >= m_length)
            handOver(m_in.substr(m_headEnd, m_length), m_in.substr(m_headEnd + m_length));
    }

    int m_fd;
    const std::string m_address;
    const HttpLimits &m_limits;
    State m_state = State::Fresh;
    Clock::time_point m_since;
    Clock::time_point m_deadline;
    int m_served = 0;

    std::string m_in;       // bytes read and not yet part of a handed-over request
    size_t m_received = 0;  // bytes of the present request so far
    size_t m_headEnd = 0;   // where the body starts; 0 while the head is incomplete
    size_t m_length = 0;    // declared body length
    size_t m_discarded = 0; // body bytes dropped from a body over the cap
    size_t m_handedBytes = 0; // the request a worker has, until its reply comes
    bool m_tooLarge = false;
    bool m_keepAlive = true;
    bool m_ready = false;
    HttpRequest m_request;

    std::string m_out;      // what waits to go out, from m_outPos on
    size_t m_outPos = 0;
    std::shared_ptr<const FileBody> m_file; // sent after m_out, from m_fileOffset on
    std::uint64_t m_fileOffset = 0;
};

HttpServer::HttpServer(HttpLimits limits, Handler handler) : m_limits(limits), m_handler(std::move(handler))
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    setRefusal(HttpResponse{503, "text/plain", "busy"});
}

HttpServer::~HttpServer()
{
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    for (const Lingering &l : m_lingering)
        close(l.fd);
}

void HttpServer::setRefusal(HttpResponse refusal)
{
    refusal.status = 503;
    refusal.file.reset();
    refusal.headers.emplace_back("Retry-After", "1");
    m_refusal = serializeResponse(refusal, false);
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
    std::lock_guard lock(m_mutex);
    for (IdleWorker *w : m_idle)
        w->wake.notify_one();
}

void HttpServer::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
}

void HttpServer::workerLoop()
{
    if (m_workerStart) {
        try {
            m_workerStart();
        } catch (...) {
            // The worker's first request meets the same failure and answers it.
        }
    }
    IdleWorker self;
    bool listed = false; // in m_idle, waiting to be handed a request
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!listed && m_jobs.empty()) {
            m_idle.push_back(&self);
            listed = true;
        }
        Job job;
        if (listed) {
            self.wake.wait(lock, [&] { return self.job || m_stopping; });
            if (!self.job) { // stopping, still listed
                std::erase(m_idle, &self);
                return;
            }
            listed = false; // the one who handed it the request took it off the list
            job = std::move(*self.job);
            self.job.reset();
        } else {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (m_stopping)
            return;
        lock.unlock();
        HttpResponse response;
        try {
            response = m_handler(job.request);
        } catch (...) {
            response = HttpResponse{500, "text/plain", "internal error"};
        }
        job.request = HttpRequest(); // its body is not held until the reply has gone
        if (!response.file && response.body.size() > m_limits.maxReplyBytes)
            response = HttpResponse{500, "text/plain", "reply too large"};
        std::string reply = serializeResponse(response, job.keepAlive);
        lock.lock();
        m_done.push_back(Done{job.connection, std::move(reply), std::move(response.file), job.keepAlive});
        // Listed before the reply goes out, so that the client's next
        // request finds this worker free.
        if (m_jobs.empty()) {
            m_idle.push_back(&self);
            listed = true;
        }
        lock.unlock();
        wake();
        lock.lock();
    }
}

namespace {

// The client's address without its port: connections from one address
// share one limit.
std::string addressOf(const sockaddr_storage &peer)
{
    if (peer.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(peer).sin_addr;
        return std::string(reinterpret_cast<const char *>(&a), sizeof a);
    }
    if (peer.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr;
        return std::string(reinterpret_cast<const char *>(&a), sizeof a);
    }
    return {};
}

} // namespace

void HttpServer::account(Connection &c)
{
    const size_t now = c.held();
    m_holding += (now > 0) - (c.accounted > 0);
    m_buffered = m_buffered + now - c.accounted;
    c.accounted = now;
}

// What a connection may read now: anything while the server holds less
// than its ceiling; past it, only a connection below its share (the
// ceiling over the connections holding bytes) reads, up to that share.
size_t HttpServer::readAllowance(const Connection &c) const
{
    if (m_buffered < m_limits.maxBufferedBytes)
        return SIZE_MAX;
    const size_t share = std::max(kReserveBytes, m_limits.maxBufferedBytes / std::max<size_t>(1, m_holding));
    return c.held() >= share ? 0 : share - c.held();
}

// Sends the refusal where the socket takes it at once and keeps the
// connection for a moment, reading what it still sends, so that the
// client reads the refusal instead of a reset.
void HttpServer::refuse(int fd)
{
    [[maybe_unused]] const ssize_t n = send(fd, m_refusal.data(), m_refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    if (m_lingering.size() >= kMaxLingering) {
        close(fd);
        return;
    }
    m_lingering.push_back({fd, Clock::now() + kLingerTime});
}

void HttpServer::drop(ConnectionMap::iterator it, bool refused)
{
    Connection &c = *it->second;
    const auto count = m_perAddress.find(c.address());
    if (count != m_perAddress.end() && --count->second <= 0)
        m_perAddress.erase(count);
    m_buffered -= c.accounted;
    m_holding -= c.accounted > 0;
    if (refused && c.unanswered())
        refuse(c.release());
    m_connections.erase(it);
}

void HttpServer::deliverReplies()
{
    std::deque<Done> done;
    {
        std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    for (Done &d : done) {
        const auto it = m_connections.find(d.connection);
        if (it == m_connections.end())
            continue;
        const bool keep = it->second->reply(std::move(d.reply), std::move(d.file), d.keepAlive);
        account(*it->second);
        moveOn(it, keep);
    }
}

// After a connection read or wrote: hands a request that has come in whole
// to the workers, sends a refusal made while reading, or ends it.
void HttpServer::moveOn(ConnectionMap::iterator it, bool keep)
{
    Connection &c = *it->second;
    if (keep && c.hasRequest()) {
        bool keepAlive = false;
        HttpRequest request = c.takeRequest(keepAlive);
        std::lock_guard lock(m_mutex);
        if (m_idle.empty()) {
            m_jobs.push_back(Job{it->first, std::move(request), keepAlive});
        } else {
            // Woken under the lock: the worker, and its wait, live on.
            IdleWorker *worker = m_idle.back();
            m_idle.pop_back();
            worker->job = Job{it->first, std::move(request), keepAlive};
            worker->wake.notify_one();
        }
    }
    if (keep && c.state() == Connection::State::Writing)
        keep = c.writePending();
    account(c);
    if (!keep)
        drop(it);
}

// Makes room for one more connection from `newcomer`: the address that
// holds the most connections, the newcomer's counted with it, gives up
// one: the oldest that has sent nothing, else the oldest waiting between
// requests, else the slowest request arriving, else the request that was
// queued for a worker last (it has not run), else the oldest reply going
// out. A request running at a worker is never taken: it finishes and is
// answered. False when there is nothing to take.
bool HttpServer::makeRoom(const std::string &newcomer)
{
    const std::string *most = nullptr;
    int mostCount = 0;
    for (const auto &[address, count] : m_perAddress) {
        const int n = count + (address == newcomer);
        if (n > mostCount) {
            most = &address;
            mostCount = n;
        }
    }
    if (!most)
        return false;
    auto oldest = [&](std::initializer_list<Connection::State> states) {
        auto rank = [&](Connection::State s) {
            return int(std::find(states.begin(), states.end(), s) - states.begin());
        };
        ConnectionMap::iterator pick = m_connections.end();
        std::pair<int, Clock::time_point> best{};
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            const Connection &c = *it->second;
            if (c.address() != *most || rank(c.state()) == int(states.size()))
                continue;
            // A request that has come slowest would be cut first.
            const std::pair<int, Clock::time_point> key{
                rank(c.state()), c.state() == Connection::State::Reading ? c.deadline(false) : c.since()};
            if (pick == m_connections.end() || key < best) {
                pick = it;
                best = key;
            }
        }
        return pick;
    };
    using State = Connection::State;
    ConnectionMap::iterator pick = oldest({State::Fresh, State::Idle, State::Reading});
    if (pick == m_connections.end()) {
        std::lock_guard lock(m_mutex);
        for (auto job = m_jobs.rbegin(); job != m_jobs.rend(); ++job) {
            const auto it = m_connections.find(job->connection);
            if (it != m_connections.end() && it->second->address() == *most) {
                m_jobs.erase(std::next(job).base());
                pick = it;
                break;
            }
        }
    }
    if (pick == m_connections.end())
        pick = oldest({State::Writing});
    if (pick == m_connections.end())
        return false;
    drop(pick, true);
    return true;
}

void HttpServer::acceptAll()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::string address = addressOf(peer);
        const auto count = m_perAddress.find(address);
        // Beyond its address's limit a connection is refused.
        if (count != m_perAddress.end() && count->second >= m_limits.maxConnectionsPerAddress) {
            refuse(fd);
            continue;
        }
        // A full server makes room, or refuses the newcomer when all it
        // could take are requests at work.
        if (int(m_connections.size()) >= m_limits.maxConnections && !makeRoom(address)) {
            refuse(fd);
            continue;
        }
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ++m_perAddress[address];
        m_connections.emplace(m_nextId++, std::make_unique<Connection>(fd, std::move(address), m_limits));
    }
}

void HttpServer::serve(std::uint64_t id, short revents)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    bool keep = true;
    if (revents & POLLOUT)
        keep = c.writePending();
    if (keep && c.state() != Connection::State::Writing && (revents & (POLLIN | POLLHUP | POLLERR))) {
        const size_t allowance = readAllowance(c);
        // A paused connection that hung up or failed is not read, but ends.
        keep = allowance > 0 ? c.readAvailable(allowance) : !(revents & (POLLHUP | POLLERR));
    }
    moveOn(it, keep);
}

void HttpServer::expire()
{
    const Clock::time_point now = Clock::now();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const auto next = std::next(it);
        const Connection &c = *it->second;
        if (c.state() != Connection::State::Busy && c.deadline(readAllowance(c) == 0) <= now)
            drop(it);
        it = next;
    }
    std::erase_if(m_lingering, [now](const Lingering &l) {
        if (l.until > now)
            return false;
        close(l.fd);
        return true;
    });
}

// Reads and drops what refused connections still send; closes those that
// have ended.
void HttpServer::lingerAll(const std::vector<pollfd> &fds, size_t from)
{
    std::vector<int> ended;
    for (size_t i = from; i < fds.size(); ++i) {
        if (!fds[i].revents)
            continue;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            ended.push_back(fds[i].fd);
    }
    std::erase_if(m_lingering, [&ended](const Lingering &l) {
        if (std::find(ended.begin(), ended.end(), l.fd) == ended.end())
            return false;
        close(l.fd);
        return true;
    });
}

void HttpServer::run()
{
    if (m_listenFd < 0)
        return;
    const int workerCount = m_limits.workers > 0 ? m_limits.workers : 32;
    // Room for each connection and a file it may be sending, the refused
    // ones still lingering, and what the workers open.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur != RLIM_INFINITY)
            m_limits.maxConnections = int(std::min<long long>(
                m_limits.maxConnections,
                ((long long)(files.rlim_cur) - 2 * workerCount - 32 - (long long)kMaxLingering) / 2));
    }
    m_limits.maxConnections = std::max(m_limits.maxConnections, 8);
    m_limits.maxConnectionsPerAddress = std::max(m_limits.maxConnectionsPerAddress, 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back([this] { workerLoop(); });

    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!m_stopping) {
        deliverReplies();
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        fds.assign({{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}});
        ids.clear();
        for (const auto &[id, c] : m_connections) {
            const bool paused = readAllowance(*c) == 0;
            if (const short events = c->events(!paused)) {
                fds.push_back({c->fd(), events, 0});
                ids.push_back(id);
                next = std::min(next, c->deadline(paused));
            }
        }
        const size_t lingerFrom = fds.size();
        for (const Lingering &l : m_lingering) {
            fds.push_back({l.fd, POLLIN, 0});
            next = std::min(next, l.until);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        if (poll(fds.data(), nfds_t(fds.size()), int(std::max<long long>(0, wait) + 1)) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_wakeFd, &count, sizeof count);
        }
        for (size_t i = 2; i < lingerFrom; ++i) {
            if (fds[i].revents)
                serve(ids[i - 2], fds[i].revents);
        }
        lingerAll(fds, lingerFrom);
        if (fds[1].revents & POLLIN)
            acceptAll();
        expire();
    }

    stop();
    for (std::thread &t : workers)
        t.join();
    m_connections.clear();
    m_perAddress.clear();
    m_buffered = m_holding = 0;
}

} // namespace vemo::service
