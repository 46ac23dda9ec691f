// One client address opening many connections cannot keep another waiting.
#include "ledgertest.h"
#include "loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vemo::test;

namespace {

// True when the service ends the connection (end of stream or reset)
// within `ms`; false when it stays open that long. What it sent before goes
// to `read`.
bool endsWithin(int fd, int ms, std::string *read = nullptr)
{
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, ms) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
        if (n > 0 && read)
            read->append(buffer, size_t(n));
    }
    return false;
}

// A refusal for a limit: a 503 with "Retry-After" and the service's
// envelope, "ret" 503 and a message, then the end of the connection.
::testing::AssertionResult isRefusal(const std::string &text)
{
    const size_t bodyAt = text.find("\r\n\r\n");
    if (text.rfind("HTTP/1.1 503 ", 0) != 0 || bodyAt == std::string::npos)
        return ::testing::AssertionFailure() << "not a 503: " << text.substr(0, 80);
    if (text.substr(0, bodyAt).find("\r\nRetry-After: ") == std::string::npos)
        return ::testing::AssertionFailure() << "no Retry-After: " << text.substr(0, bodyAt);
    const QByteArray body = QByteArray::fromStdString(text.substr(bodyAt + 4));
    if (!isEnvelope(body))
        return isEnvelope(body);
    const Json j = Json::parse(body.constData());
    if (j["ret"] != 503 || j["msg"] != "服务器繁忙，请稍后再试！")
        return ::testing::AssertionFailure() << "envelope: " << body.constData();
    return ::testing::AssertionSuccess();
}

const char *const kGet = "GET /down/none HTTP/1.1\r\nHost: x\r\n\r\n";

// Everything that arrives within `ms` after sending the bytes, or until the
// text holds `until` `times` times.
std::string sendAndRead(int fd, const std::string &bytes, const std::string &until, int times, int ms = 5000)
{
    if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        return {};
    std::string in;
    auto count = [&] {
        int n = 0;
        for (size_t at = in.find(until); at != std::string::npos; at = in.find(until, at + 1))
            ++n;
        return n;
    };
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (count() < times && poll(&p, 1, ms) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, size_t(n));
    }
    return in;
}

// A request of another address, answered without waiting for any of the
// crowd's connections to time out (they would wait five seconds).
void expectAnsweredPromptly(const ServiceProcess &service, int requests)
{
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = service.get(QStringLiteral("/down/none"));
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.status, 404);
        EXPECT_LT(timer.elapsed(), 3000) << "request " << i;
    }
}

// Sends a whole request and reads the reply's status line (empty when none
// comes within five seconds).
std::string exchange(int fd, const std::string &request)
{
    const std::string in = sendAndRead(fd, request, "\r\n", 1);
    return in.substr(0, in.find("\r\n"));
}

TEST(ServiceConnections, ConnectionsBeyondTheLimitOfOneAddressAreRefusedAtOnceAndOthersAreAnswered)
{
    ServiceProcess service({QStringLiteral("--max-connections-per-address"), QStringLiteral("8")});
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    Sockets crowd;
    for (int i = 0; i < 40; ++i) {
        crowd.fds.push_back(connectFrom("127.0.0.2", service.port()));
        ASSERT_GE(crowd.fds.back(), 0) << "connection " << i << " from 127.0.0.2";
    }
    expectAnsweredPromptly(service, 20);
    // The first eight stay open; every one beyond them reads a refusal and
    // is closed, also one that sent its request first.
    ASSERT_EQ(send(crowd.fds[8], kGet, std::strlen(kGet), MSG_NOSIGNAL), ssize_t(std::strlen(kGet)));
    for (size_t i = 8; i < crowd.fds.size(); ++i) {
        std::string refusal;
        EXPECT_TRUE(endsWithin(crowd.fds[i], 5000, &refusal)) << "connection " << i;
        EXPECT_TRUE(isRefusal(refusal)) << "connection " << i;
    }
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FALSE(endsWithin(crowd.fds[i], 0)) << "connection " << i;
    EXPECT_EQ(exchange(crowd.fds[0], kGet), "HTTP/1.1 404 Not Found");
    // Room again for the address once its connections end.
    for (size_t i = 1; i < 8; ++i) {
        close(crowd.fds[i]);
        crowd.fds[i] = -1;
    }
    Sockets again;
    again.fds.push_back(connectFrom("127.0.0.2", service.port()));
    EXPECT_EQ(exchange(again.fds[0], kGet), "HTTP/1.1 404 Not Found");
}

TEST(ServiceConnections, AFullServerDropsConnectionsThatHaveSentNothingFirst)
{
    ServiceProcess service({QStringLiteral("--max-connections"), QStringLiteral("8"),
                            QStringLiteral("--max-connections-per-address"), QStringLiteral("100")});
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    // Seven connections have sent nothing; a younger one has begun its request.
    Sockets started, silent;
    for (int i = 0; i < 7; ++i) {
        silent.fds.push_back(connectFrom("127.0.0.2", service.port()));
        ASSERT_GE(silent.fds.back(), 0);
    }
    started.fds.push_back(connectFrom("127.0.0.3", service.port()));
    const std::string firstPart = "GET /down/none HTTP/1.1\r\n";
    ASSERT_EQ(send(started.fds[0], firstPart.data(), firstPart.size(), MSG_NOSIGNAL), ssize_t(firstPart.size()));
    expectAnsweredPromptly(service, 5);
    // The oldest silent one made room, with a refusal; the one that had
    // begun goes on.
    std::string refusal;
    EXPECT_TRUE(endsWithin(silent.fds[0], 5000, &refusal));
    EXPECT_TRUE(isRefusal(refusal));
    EXPECT_EQ(exchange(started.fds[0], "Host: x\r\n\r\n"), "HTTP/1.1 404 Not Found");
}

TEST(ServiceConnections, RequestsSentTogetherAndAnInterimAnswerAreAllAnswered)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    Sockets s;
    s.fds.push_back(connectFrom("127.0.0.1", service.port()));
    ASSERT_GE(s.fds[0], 0);
    // Three requests in one write: three replies, in order, on one connection.
    const std::string replies = sendAndRead(s.fds[0], std::string(kGet) + kGet + kGet, "HTTP/1.1 404", 3);
    EXPECT_EQ(replies.find("HTTP/1.1 404"), 0u) << replies;
    size_t count = 0;
    for (size_t at = replies.find("HTTP/1.1 404"); at != std::string::npos; at = replies.find("HTTP/1.1 404", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << replies;
    // A client that waits for "100 Continue" gets it, then the reply.
    const std::string interim = sendAndRead(s.fds[0],
                                            "POST /down/none HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                                            "Expect: 100-continue\r\n\r\n",
                                            "\r\n\r\n", 1);
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(sendAndRead(s.fds[0], "hello", "HTTP/1.1 404", 1).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

// A full server making room never takes a request that a worker runs:
// seven writes wait at their workers for the database, and a newcomer
// from another address is refused instead; every write is answered and
// stored once.
TEST(ServiceConnections, AFullServerMakingRoomLetsTheWritesAtWorkersFinishAndAnswer)
{
    LedgerService ls({QStringLiteral("--max-connections"), QStringLiteral("8"),
                      QStringLiteral("--max-connections-per-address"), QStringLiteral("100")});
    ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString();
    const std::string file = vemo::service::Service::databaseFile(ls.service.dataDir().toStdString());
    // The write lock, held until release().
    struct Holder {
        sqlite3 *db = nullptr;
        ~Holder() { release(); }
        void release()
        {
            sqlite3_close_v2(db); // rolls back
            db = nullptr;
        }
    } holder;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder.db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Sockets writers, others;
    for (int i = 0; i < 7; ++i) {
        writers.fds.push_back(connectFrom("127.0.0.2", ls.service.port()));
        ASSERT_GE(writers.fds.back(), 0);
        QStringList fields = LedgerService::entryFields({{QStringLiteral("jid"), QStringLiteral("W%1").arg(i)}});
        fields << QStringLiteral("s=wjzblist.jzbinsert") << QStringLiteral("token=") + ls.admin
               << QStringLiteral("t=") + nowT();
        const QByteArray body = encodeForm(signFields(fields));
        const std::string request =
            "POST /api HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body.toStdString();
        ASSERT_EQ(send(writers.fds.back(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    // Answered after the writes, which came in whole before it, reached
    // their workers.
    others.fds.push_back(connectFrom("127.0.0.3", ls.service.port()));
    EXPECT_EQ(exchange(others.fds[0], kGet), "HTTP/1.1 404 Not Found");
    others.fds.push_back(connectFrom("127.0.0.4", ls.service.port()));
    std::string refusal;
    EXPECT_TRUE(endsWithin(others.fds[1], 5000, &refusal));
    EXPECT_TRUE(isRefusal(refusal));
    holder.release();

    for (size_t i = 0; i < writers.fds.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string reply = sendAndRead(writers.fds[i], {}, "}}", 1, 15000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
        const size_t bodyAt = reply.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos);
        EXPECT_TRUE(succeeded(parse(QByteArray::fromStdString(reply.substr(bodyAt + 4)))));
    }
    auto db = ls.database();
    auto rows = db.prepare("SELECT group_concat(jid || ':' || n) FROM (SELECT jid, count(*) AS n FROM journal "
                           "GROUP BY jid ORDER BY jid)");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.textAt(0), "W0:1,W1:1,W2:1,W3:1,W4:1,W5:1,W6:1");
}

} // namespace
