#pragma once

// The service's HTTP/1.1 server. One thread reads and writes every
// connection without blocking, under deadlines; a request is handed to a
// worker only once its headers and body have arrived in full, so a slow or
// stalled client holds a connection slot, never a worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct pollfd;

namespace vemo::service {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent, query included
    std::string path;    // target up to "?"
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    bool bodyTooLarge = false; // the body was over the cap and was not kept

    // The first header of that name (lower case), empty when there is none.
    std::string header(std::string_view lowerName) const;
};

// An open regular file whose bytes are a reply's body: sent from the file
// as the client reads, never held in memory. Closed with its last owner.
class FileBody {
public:
    // The file at path, when it is a regular file that opens; else null.
    static std::shared_ptr<const FileBody> open(const std::string &path);
    ~FileBody();
    FileBody(const FileBody &) = delete;
    FileBody &operator=(const FileBody &) = delete;

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Up to n bytes from the start (fewer for a shorter file).
    std::string head(size_t n) const;

private:
    FileBody(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    std::uint64_t m_size;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers{}; // further header lines: name, value
    std::shared_ptr<const FileBody> file{}; // when set, the body is the file's bytes and `body` is unused
};

struct HttpLimits {
    size_t maxHeaderBytes = 16 * 1024;     // request line and headers
    size_t maxBodyBytes = 1 << 20;
    int requestSeconds = 10;               // headers and body, from the request's first byte
    // From its first byte on, a request arrives at this many bytes a second
    // on average or is cut, once its first rateGraceSeconds have passed.
    size_t minRequestBytesPerSecond = 1024;
    int rateGraceSeconds = 2;
    int idleSeconds = 5;                   // wait for the next request on a kept connection
    int writeSeconds = 30;                 // reply; large replies get one more second per 64 KiB
    int workers = 0;                       // 0: 32, so that requests waiting for a hash or their turn to write leave others room
    int maxConnections = 1000;             // the server's capacity
    int maxConnectionsPerAddress = 64;     // open at once from one client address
    int maxRequestsPerConnection = 100;
    // Request and reply bytes the server holds in all; past it, it stops
    // reading from the connections that hold the most.
    size_t maxBufferedBytes = 64u << 20;
    // A text reply larger than this is answered 500 instead.
    size_t maxReplyBytes = 16u << 20;
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(HttpLimits limits, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on address:port (0: a free port). The port, or -1.
    int listen(const std::string &address, int port);
    // Serves until stop(); the workers run while it does.
    void run();
    // From any thread, also before run(): run() then returns at once.
    void stop();
    // What a connection refused for a limit reads before it is closed
    // (status 503, with "Retry-After"); before run().
    void setRefusal(HttpResponse refusal);
    // Runs on each worker thread as it starts, before it takes a request,
    // so that no request pays for what a worker sets up once; before run().
    void setWorkerStart(std::function<void()> start) { m_workerStart = std::move(start); }

private:
    class Connection;
    struct Job {
        std::uint64_t connection;
        HttpRequest request;
        bool keepAlive;
    };
    struct Done {
        std::uint64_t connection;
        std::string reply;
        std::shared_ptr<const FileBody> file;
        bool keepAlive;
    };
    using ConnectionMap = std::map<std::uint64_t, std::unique_ptr<Connection>>;

    void workerLoop();
    void wake();

    // The poll loop's steps; only the thread in run() calls them.
    void deliverReplies();
    void acceptAll();
    bool makeRoom(const std::string &newcomer);
    void refuse(int fd);
    void serve(std::uint64_t id, short revents);
    void moveOn(ConnectionMap::iterator it, bool keep);
    void expire();
    void drop(ConnectionMap::iterator it, bool refused = false);
    void account(Connection &c);
    size_t readAllowance(const Connection &c) const;
    void lingerAll(const std::vector<::pollfd> &fds, size_t from);

    HttpLimits m_limits;
    Handler m_handler;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};

    // A worker waiting for a request. The one that went idle last is
    // handed the next request: its SQLite connection's page cache and its
    // core's caches are the warmest, and a lone client keeps one worker.
    struct IdleWorker {
        std::condition_variable wake;
        std::optional<Job> job;
    };

    std::mutex m_mutex; // guards the queues and the idle workers below
    std::deque<Job> m_jobs;              // requests no worker was free for
    std::vector<IdleWorker *> m_idle;    // the last to go idle at the back
    std::deque<Done> m_done;

    ConnectionMap m_connections;             // by id, oldest first
    std::map<std::string, int> m_perAddress; // open connections by client address
    std::uint64_t m_nextId = 1;
    size_t m_buffered = 0;                   // request and reply bytes the connections hold
    size_t m_holding = 0;                    // connections that hold any
    std::string m_refusal;                   // the whole 503 reply
    std::function<void()> m_workerStart;
    // Refused connections: the refusal went out, what they still send is
    // read and dropped for a moment so that they get to read it.
    struct Lingering {
        int fd;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Lingering> m_lingering;
};

// Parses a request's head: the request line and header lines, without the
// blank line that ends them. False on a malformed head, with the status to
// refuse it with; `length` is the declared body length and `keepAlive`
// what the version and "Connection" ask for.
bool parseHttpHead(std::string_view head, HttpRequest &request, size_t &length, bool &keepAlive, int &status);

// "HTTP/1.1 <status> <reason>" with the headers and body of the response.
std::string serializeResponse(const HttpResponse &response, bool keepAlive);

} // namespace vemo::service
