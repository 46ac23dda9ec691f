// What the HTTP server reads from its connections stays within its ceiling
// plus a reserve of 16 KiB a connection, which still lets small requests in.
#include "httpservertest.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using vemo::service::HttpLimits;
using vemo::service::HttpRequest;
using vemo::service::HttpResponse;

namespace {

constexpr size_t kReserve = 16u << 10; // what each connection may hold past the ceiling

TEST(ServiceBuffers, StalledUploadsGetNoMoreReadThanTheCeilingAndAReserveEach)
{
    HttpLimits limits;
    limits.workers = 2;
    limits.maxBufferedBytes = 1u << 20;
    limits.maxBodyBytes = 4u << 20;
    vemo::test::RunningServer server(limits, [](const HttpRequest &) {
        return HttpResponse{200, "text/plain", "done"};
    });
    ASSERT_GT(server.port(), 0);

    // Uploads that declare 4 MiB and send half a MiB of it, from two addresses.
    constexpr int kUploads = 40;
    constexpr size_t kSent = 512u << 10;
    const std::string head = "PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: 4194304\r\n\r\n";
    vemo::test::Sockets uploads;
    std::vector<size_t> sent;
    for (int i = 0; i < kUploads; ++i) {
        const std::string from = "127.0.6." + std::to_string(1 + i % 2);
        uploads.fds.push_back(vemo::test::connectFrom(from.c_str(), server.port()));
        ASSERT_GE(uploads.fds.back(), 0);
        ASSERT_EQ(send(uploads.fds.back(), head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
        sent.push_back(head.size());
    }

    const std::string body(64u << 10, 'b');
    const size_t bound = limits.maxBufferedBytes + kReserve * kUploads;
    size_t most = 0;
    bool everyHeadRead = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!everyHeadRead && std::chrono::steady_clock::now() < until) {
        for (size_t i = 0; i < uploads.fds.size(); ++i) {
            while (sent[i] < head.size() + kSent) {
                const ssize_t n =
                    send(uploads.fds[i], body.data(), std::min(body.size(), head.size() + kSent - sent[i]),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0)
                    break;
                sent[i] += size_t(n);
            }
        }
        // What the server read: what reached its end, less what waits there
        // unread (taken in that order, so that it is never overstated).
        std::vector<size_t> arrived;
        for (size_t i = 0; i < uploads.fds.size(); ++i)
            arrived.push_back(vemo::test::receivedByPeer(uploads.fds[i], sent[i]));
        const std::map<std::string, size_t> unread = vemo::test::unreadByService(server.port());
        size_t total = 0;
        everyHeadRead = true;
        for (size_t i = 0; i < uploads.fds.size(); ++i) {
            const auto it = unread.find(vemo::test::socketName(uploads.fds[i]));
            const size_t read = it == unread.end() ? 0 : arrived[i] - std::min(arrived[i], it->second);
            total += read;
            everyHeadRead = everyHeadRead && read >= head.size();
        }
        most = std::max(most, total);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(everyHeadRead) << "a connection past the ceiling was not read at all";
    EXPECT_GE(most, limits.maxBufferedBytes) << "the ceiling was never reached";
    EXPECT_LE(most, bound);
}

} // namespace
