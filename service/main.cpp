// vemoservice: the local stand-in bookkeeping service.
#include "httpserver.h"
#include "outbox.h"
#include "request.h"
#include "secrets.h"
#include "service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <sqlite3.h>
#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// Printed to standard output for --help, and to standard error after a usage error.
const char *const kUsage =
    "Usage: vemoservice [options]\n"
    "  --port N             port to listen on (0: a free port; default 8780)\n"
    "  --bind ADDR          address to listen on (default 127.0.0.1)\n"
    "  --data DIR           folder of the database and stored files (default ./vemoservice-data)\n"
    "  --svermsg TEXT       login reply \"svermsg\" (default \"0\": no newer version)\n"
    "  --upurl URL          login reply \"upurl\" (default this service's /down/vemoledger.fmy)\n"
    "  --download-file PATH file served at /down/vemoledger.fmy (default none: 404)\n"
    "  --max-skew SECONDS   refuse requests whose \"t\" is further from now (default 0: off)\n"
    "  --pbkdf2-iterations N  work factor of new password hashes (default 100000)\n"
    "  --request-timeout SECONDS  time a client has to send a request's headers and body (default 10)\n"
    "  --max-connections N  connections open at once (default 1000); when full, the address holding the most\n"
    "                       gives one up for a new one\n"
    "  --max-connections-per-address N  connections open at once from one client address (default 64);\n"
    "                       one more is refused with 503\n"
    "  --session-idle SECONDS  a session unused this long ends (default 2592000: 30 days)\n"
    "  --picture-max-age SECONDS  a stored picture that no entry takes is removed after this (default 86400)\n"
    "  --max-reply-bytes N  largest reply text; a query whose reply would pass it is refused (default 16777216)\n"
    "  --create-admin NAME  create the administrator NAME, or reset its password, and exit\n"
    "  --password-file FILE  read the password for --create-admin from the first line of FILE, which only its\n"
    "                       owner may read (mode 0600); \"-\": standard input (default: generated and printed)\n"
    "  --password TEXT      the password for --create-admin as an argument: other users of this machine can read\n"
    "                       it in the process list while it runs; use --password-file\n"
    "  --outbox             print the lost-password notices kept in the data folder and exit\n"
    "  --help               this text\n"
    "On start it prints one line \"listening on http://ADDR:PORT\".\n";

// The values used when an option is absent. passwordGiven tells an empty --password from none, and
// upurlGiven keeps a given upurl from being replaced by the listening address.
struct Options {
    int port = 8780;
    std::string bind = "127.0.0.1";
    std::string data = "vemoservice-data";
    std::string createAdmin;
    std::string password;
    bool passwordGiven = false;
    std::string passwordFile; // "-": standard input
    bool upurlGiven = false;
    int requestSeconds = 10;
    int maxConnections = 1000;
    int maxPerAddress = 64;
    bool outbox = false;
    vemo::service::ServiceConfig config;
};

// stoll skips leading whitespace and takes a sign, so " 80" is accepted. used == size refuses
// trailing text like "80x". Empty or out-of-range text makes stoll throw, which gives false.
bool parseInt(const std::string &text, long long lo, long long hi, long long &out)
{
    try {
        size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size() && out >= lo && out <= hi;
    } catch (...) {
        return false;
    }
}

// 0: run; 1: exit with success (help); 2: usage error.
int parseArgs(int argc, char **argv, Options &o)
{
    // --help and --outbox take no value; every other argument takes the next one. A later repeat
    // of an option overrides an earlier one, and --help ends parsing at once wherever it stands.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 1;
        }
        if (a == "--outbox") {
            o.outbox = true;
            continue;
        }
        // An unknown option given as the last argument also lands here.
        if (i + 1 >= argc) {
            std::cerr << "vemoservice: unknown option or missing value: " << a << "\n" << kUsage;
            return 2;
        }
        const std::string v = argv[++i];
        long long n = 0;
        // A numeric option whose value fails parseInt or its range falls through to the bad-option
        // branch, like an unknown name.
        if (a == "--port" && parseInt(v, 0, 65535, n)) {
            o.port = int(n);
        } else if (a == "--bind") {
            o.bind = v;
        } else if (a == "--data") {
            o.data = v;
        } else if (a == "--svermsg") {
            o.config.svermsg = v;
        } else if (a == "--upurl") {
            o.config.upurl = v;
            o.upurlGiven = true;
        } else if (a == "--download-file") {
            o.config.downloadFile = v;
        } else if (a == "--max-skew" && parseInt(v, 0, 100000000, n)) {
            o.config.maxSkewSeconds = n;
        } else if (a == "--pbkdf2-iterations" && parseInt(v, 10000, 10000000, n)) {
            o.config.pbkdf2Iterations = int(n);
        } else if (a == "--picture-max-age" && parseInt(v, 1, 100000000, n)) {
            o.config.freshPictureSeconds = n;
        } else if (a == "--max-reply-bytes" && parseInt(v, 4096, 1LL << 30, n)) {
            o.config.maxReplyBytes = size_t(n);
        } else if (a == "--request-timeout" && parseInt(v, 1, 3600, n)) {
            o.requestSeconds = int(n);
        } else if (a == "--max-connections" && parseInt(v, 8, 100000, n)) {
            o.maxConnections = int(n);
        } else if (a == "--max-connections-per-address" && parseInt(v, 1, 100000, n)) {
            o.maxPerAddress = int(n);
        } else if (a == "--session-idle" && parseInt(v, 1, 100LL * 365 * 86400, n)) {
            o.config.sessionIdleSeconds = n;
        } else if (a == "--create-admin") {
            o.createAdmin = v;
        } else if (a == "--password") {
            o.password = v;
            o.passwordGiven = true;
        } else if (a == "--password-file") {
            o.passwordFile = v;
        } else {
            std::cerr << "vemoservice: bad option or value: " << a << " " << v << "\n" << kUsage;
            return 2;
        }
    }
    return 0;
}

// The first line of the file ("-": standard input), without its line
// break. A file must be a regular one that only its owner may use. False
// with the reason.
bool readPasswordFile(const std::string &path, std::string &password, std::string &why)
{
    const bool standardInput = path == "-";
    // Standard input is neither checked with fstat nor closed.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st { };
    // fstat runs on the descriptor being read, so the checked file is the one read. Any group or
    // other bit refuses it: 0600 and 0400 pass, 0640 fails.
    if (!standardInput && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)) {
        ::close(fd);
        why = "not a file that only its owner may read (mode 0600)";
        return false;
    }
    // A password has at most 30 characters; more than a line of them is no password.
    constexpr size_t kMaxLine = 4096;
    std::string line;
    char c = 0;
    ssize_t n = 0;
    // Bytes are read one at a time, so nothing after the line break is taken from standard input.
    // Reading stops at end of file, at a line break, on an error, or once the line passes kMaxLine
    // characters.
    while (line.size() <= kMaxLine && (n = ::read(fd, &c, 1)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || c == '\n')
            break;
        line += c;
    }
    const bool failed = n < 0;
    if (!standardInput)
        ::close(fd);
    if (failed) {
        why = std::strerror(errno);
        return false;
    }
    // A CRLF line ending loses its CR as well.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    password = std::move(line);
    return true;
}

int runCreateAdmin(Options &o)
{
    // A password is generated only when neither --password nor --password-file was given, and only
    // then is it printed.
    const bool generated = !o.passwordGiven && o.passwordFile.empty();
    if (generated) {
        o.password = vemo::service::randomPassword(12);
    } else if (!o.passwordFile.empty()) {
        std::string why;
        if (!readPasswordFile(o.passwordFile, o.password, why)) {
            std::cerr << "vemoservice: cannot read the password from " << o.passwordFile << ": " << why << "\n";
            return 1;
        }
    }
    // The Service opens the data folder that main created or checked; createAdmin reports its
    // reason in `error`.
    vemo::service::Service service(o.data, o.config);
    std::string error;
    if (!service.createAdmin(o.createAdmin, o.password, &error)) {
        std::cerr << "vemoservice: cannot create administrator " << o.createAdmin << ": " << error << "\n";
        return 1;
    }
    std::cout << "administrator " << o.createAdmin << " ready" << std::endl;
    if (generated)
        std::cout << "password: " << o.password << std::endl;
    return 0;
}

// One notice a line: time, address, login name, new password.
int printOutbox(const Options &o)
{
    // The outbox file is located from the data folder, and each notice is printed as one
    // tab-separated line.
    for (const auto &n : vemo::service::readOutbox(vemo::service::Service::outboxFile(o.data)))
        std::cout << n.time << "\t" << n.to << "\t" << n.user << "\t" << n.password << "\n";
    return 0;
}

int runServer(Options &o, const sigset_t &stopSignals)
{
    using vemo::service::HttpRequest;
    using vemo::service::HttpResponse;

    vemo::service::HttpLimits limits;
    // Pictures may be larger than an /api body; /api keeps its own cap below.
    limits.maxBodyBytes = std::max(o.config.maxBodyBytes, vemo::service::Service::kMaxPictureBytes + 1);
    limits.requestSeconds = o.requestSeconds;
    limits.maxConnections = o.maxConnections;
    limits.maxConnectionsPerAddress = o.maxPerAddress;
    limits.maxReplyBytes = o.config.maxReplyBytes;
    // The handler and the worker start reach the service through this pointer, which is set after
    // listen and before run.
    std::unique_ptr<vemo::service::Service> service;
    static const char *const json = "application/json; charset=utf-8";
    vemo::service::HttpServer server(limits, [&service](const HttpRequest &req) {
        // /api errors go out as HTTP 200 with the service's JSON envelope carrying 413 or 405.
        if (req.path == "/api") {
            // A body over the cap, or a method other than POST, still gets an envelope.
            const bool tooLarge = req.bodyTooLarge || req.body.size() > service->config().maxBodyBytes;
            if (tooLarge || req.method != "POST")
                return HttpResponse{200, json, service->httpErrorReply(tooLarge ? 413 : 405)};
            return HttpResponse{200, json, service->handleApi(req.body, req.header("content-type"))};
        }
        // rfind from position 0 tests that the path starts with "/pic/".
        if (req.path.rfind("/pic/", 0) == 0) {
            if (req.bodyTooLarge)
                return HttpResponse{413, "text/plain", "too large"};
            auto reply = service->handlePicture(req.method, req.path, req.header("authorization"), req.body);
            HttpResponse response{reply.status, std::move(reply.contentType), std::move(reply.body)};
            response.file = std::move(reply.file);
            if (reply.noSniff)
                response.headers.emplace_back("X-Content-Type-Options", "nosniff");
            return response;
        }
        if (req.path == "/down/vemoledger.fmy" && req.method == "GET") {
            // Sent from the file as the client reads it.
            const std::string &path = service->config().downloadFile;
            // Without a configured path, or when the file cannot be opened, the request falls
            // through to the 404 below.
            if (auto file = path.empty() ? nullptr : vemo::service::FileBody::open(path)) {
                HttpResponse response{200, "application/octet-stream", {}};
                response.file = std::move(file);
                return response;
            }
        }
        // Any other path or method gets 404, or 413 when its body was too large.
        return HttpResponse{req.bodyTooLarge ? 413 : 404, "text/plain", "not found"};
    });

    // The reply the server sends to a connection it refuses, such as one over the per-address
    // limit.
    server.setRefusal(HttpResponse{503, json, vemo::service::Service::busyReply()});
    // listen returns the port actually bound, which is needed when --port is 0.
    const int port = server.listen(o.bind, o.port);
    if (port <= 0) {
        std::cerr << "vemoservice: cannot listen on " << o.bind << ":" << o.port << "\n";
        return 1;
    }
    // Any-address binds are reached over loopback; IPv6 literals need brackets.
    std::string host = (o.bind == "0.0.0.0" || o.bind == "::") ? "127.0.0.1" : o.bind;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    const std::string base = "http://" + host + ":" + std::to_string(port);
    // The default upurl uses the bound port, so it can only be set after listen.
    if (!o.upurlGiven)
        o.config.upurl = base + "/down/vemoledger.fmy";

    // The Service is created after the port is known because its config carries the upurl.
    service = std::make_unique<vemo::service::Service>(o.data, o.config);

    // SIGINT/SIGTERM are blocked in every thread; this one waits for them.
    std::atomic<bool> served{false};
    // The stop signals were blocked in main before any thread started, so this thread receives
    // them through sigwait. served keeps it from calling stop on a server whose run has already
    // ended.
    std::thread stopper([&server, &served, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (!served)
            server.stop();
    });

    // Fresh uploads that no entry took are collected a few times per age.
    std::mutex collectorMutex;
    std::condition_variable collectorWake;
    bool stopping = false;
    std::thread collector([&] {
        // The interval is a quarter of the picture age, between 1 and 600 seconds: 86400 gives
        // 21600, clamped to 600; 2 gives 0, raised to 1.
        const auto every = std::chrono::seconds(std::clamp<std::int64_t>(o.config.freshPictureSeconds / 4, 1, 600));
        std::unique_lock lock(collectorMutex);
        // wait_for with the predicate returns false on timeout and true once stopping is set. The
        // lock is released during collection, so setting stopping never waits on a collection.
        while (!collectorWake.wait_for(lock, every, [&] { return stopping; })) {
            lock.unlock();
            try {
                service->collectPictures();
            } catch (const std::exception &e) {
                std::cerr << "vemoservice: collecting pictures: " << e.what() << "\n";
            }
            lock.lock();
        }
    });

    // Each worker opens its connection to the database at start.
    server.setWorkerStart([&service] { service->database(); });
    std::cout << "listening on " << base << std::endl;
    server.run();
    {
        // stopping is set under the mutex, so the collector cannot miss the notify between its
        // check and its wait.
        std::lock_guard lock(collectorMutex);
        stopping = true;
    }
    collectorWake.notify_all();
    collector.join();
    // served must be set before the SIGTERM below, or the woken stopper would call stop on the
    // finished server.
    served = true;
    pthread_kill(stopper.native_handle(), SIGTERM); // wakes the waiter when the server ended by itself
    stopper.join();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    // parseArgs' 1 (help shown) exits with 0, and its 2 (usage error) exits with 2.
    if (int rc = parseArgs(argc, argv, o))
        return rc == 1 ? 0 : 2;

    // Writing to a closed connection then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A few heaps for all threads: one heap per worker keeps what each
    // once held.
    mallopt(M_ARENA_MAX, 4);
    // Large blocks (a query's ids, a reply's text) are mapped and given
    // back to the system when freed; a threshold that rose with them would
    // keep them in the heaps.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // No count of SQLite's memory: it takes one lock of the process on
    // every allocation of every connection.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The signals are blocked here, before any thread is created, so every later thread inherits
    // the mask and only the stopper's sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // --outbox is handled before the data folder is checked or created.
        if (o.outbox)
            return printOutbox(o);
        std::error_code ec;
        // Permissions are set only on a folder this run creates; an existing folder keeps its
        // mode. The result of permissions is not checked.
        if (!std::filesystem::is_directory(o.data)) {
            std::filesystem::create_directories(o.data, ec);
            if (ec) {
                std::cerr << "vemoservice: cannot create " << o.data << ": " << ec.message() << "\n";
                return 1;
            }
            // The folder holds password hashes and sessions.
            std::filesystem::permissions(o.data, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
        }
        // Both password options together are refused before --create-admin runs. Either one
        // without --create-admin is refused after it.
        if (o.passwordGiven && !o.passwordFile.empty()) {
            std::cerr << "vemoservice: give --password or --password-file, not both\n";
            return 2;
        }
        if (!o.createAdmin.empty())
            return runCreateAdmin(o);
        if (o.passwordGiven || !o.passwordFile.empty()) {
            std::cerr << "vemoservice: --password and --password-file go with --create-admin\n";
            return 2;
        }
        return runServer(o, stopSignals);
    } catch (const std::exception &e) {
        std::cerr << "vemoservice: " << e.what() << "\n";
        return 1;
    }
}
