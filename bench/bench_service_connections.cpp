// One client address opening many idle connections against vemoservice, and
// the requests of another address right after, beside the same requests
// with no idle connection open; the two run alternately.
// Usage: bench_service_connections [--short] [connections] [requests] [pairs]
// Goals: the requests beside the idle crowd take at most 3x the time of
// those without it (median ratio): the crowd starves no one; each answers, with a median under
// 100 ms and none over 1 s.

#include "benchkit.h"
#include "loopback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vemo::test::connectFrom;

// One request over a new connection; its time in ms, or -1 without a reply.
double timedRequest(int port)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return -1;
    const std::string request = "GET /down/none HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string in;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (in.find("\r\n") == std::string::npos && poll(&p, 1, 10000) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, size_t(n));
        }
    }
    close(fd);
    return in.rfind("HTTP/1.1 ", 0) == 0 ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    const int crowd = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : (isShort ? 50 : 200);
    const int pairs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;
    raiseOpenFileLimit();

    QTemporaryDir dir;
    QProcess service;
    const int port = startServiceOrExit(service, QStringLiteral(VEMOSERVICE_PATH), dir.path());
    timedRequest(port); // warm-up

    std::vector<double> times;
    int failed = 0, open = 0, closed = 0;
    // The requests one after another; their seconds in all.
    auto run = [&](bool keep) {
        double sum = 0;
        for (int i = 0; i < requests; ++i) {
            const double ms = timedRequest(port);
            if (ms < 0) {
                ++failed;
                return -1.0;
            }
            sum += ms / 1000;
            if (keep)
                times.push_back(ms);
        }
        return sum;
    };
    auto besideCrowd = [&] {
        std::vector<int> idle;
        for (int i = 0; i < crowd; ++i)
            idle.push_back(connectFrom("127.0.0.2", port));
        const double s = run(true);
        for (int fd : idle) {
            if (fd < 0)
                continue;
            pollfd p{fd, POLLIN, 0};
            char byte;
            if (poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
                ++closed;
            else
                ++open;
            close(fd);
        }
        return s;
    };
    Goals goals;
    comparePairs(goals, "requests beside the idle crowd / alone", pairs, 3, besideCrowd, [&] { return run(false); });
    service.terminate();
    service.waitForFinished(10000);

    std::printf("%d idle connections from 127.0.0.2 a round: %d still open after, %d closed by the service\n", crowd,
                open, closed);
    std::printf("%zu requests from 127.0.0.1 beside them: median %.1f ms, 95%% %.1f ms, max %.1f ms\n", times.size(),
                percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0));
    goals.atMost("median request beside the crowd", percentile(times, 0.5), 100, "ms");
    goals.atMost("slowest request beside the crowd", percentile(times, 1.0), 1000, "ms");
    goals.require("every request answered", failed == 0 && !times.empty());
    return goals.exitCode();
}
