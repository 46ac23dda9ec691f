/*
 * Checks LocalChannelServer together with localChannelAnswers and sendToLocalChannel over Unix
 * domain socket paths in a temporary directory. A fixture collects each messageReceived payload
 * into received, and the tests spin the Qt event loop with QTest::qWaitFor until the expected
 * messages arrive. Covered are empty, multibyte and oversized messages, socket file mode and
 * removal, a stale bound socket, and a path beyond the socket address limit.
 */
#include "localchannel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace vemo;

namespace {

constexpr int kBoundMs = 10000; // upper bound for a delivery, not a timing check

class LocalChannel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Every name lies inside this test's own temporary directory.
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Collects what the server hands on.
    void watch(LocalChannelServer &server)
    {
        // With the server as context object, the connection ends when the server is destroyed.
        QObject::connect(&server, &LocalChannelServer::messageReceived, &server,
                         [this](const QByteArray &m) { received << m; });
    }

    QTemporaryDir dir;
    // Arrival order is not asserted, since senders may race; tests use contains.
    QList<QByteArray> received;
};

} // namespace

TEST_F(LocalChannel, ServerGetsEachSendersWholeMessage)
{
    LocalChannelServer server;
    ASSERT_TRUE(server.listen(path("ch")));
    watch(server);

    QByteArray large(200000, 'x'); // more than one socket buffer
    large[0] = '3';
    const QByteArray text = QStringLiteral("2\nopen\r账本 1\r").toUtf8();
    // The probe's empty connection is expected to reach the server as an empty message.
    EXPECT_TRUE(localChannelAnswers(path("ch"), kBoundMs)); // connects and sends nothing
    EXPECT_TRUE(sendToLocalChannel(path("ch"), text, kBoundMs));
    // The large one is written while this thread's loop is not running.
    std::thread writer([&] { EXPECT_TRUE(sendToLocalChannel(path("ch"), large, kBoundMs)); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, kBoundMs));
    // Joining first lets the writer's own expectation finish before the count is checked.
    writer.join();
    ASSERT_EQ(received.size(), 3);
    EXPECT_TRUE(received.contains(QByteArray()));
    EXPECT_TRUE(received.contains(text));
    EXPECT_TRUE(received.contains(large));
}

TEST_F(LocalChannel, SocketIsTheUsersOnlyAndGoesWithTheServer)
{
    const QByteArray native = QFile::encodeName(path("ch"));
    {
        LocalChannelServer server;
        ASSERT_TRUE(server.listen(path("ch")));
        struct stat st {};
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The 0777 mask keeps only permission bits; 0600 means owner read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("ch")}); // no bind folder left behind
    }
    // Leaving the scope destroyed the server, which must have removed the socket file.
    EXPECT_FALSE(QFile::exists(path("ch")));
    EXPECT_FALSE(localChannelAnswers(path("ch"), kBoundMs));
}

TEST_F(LocalChannel, StaleSocketNeitherAnswersNorBlocksANewServer)
{
    // A bound socket whose owner is gone (as a killed process leaves it).
    const QByteArray native = QFile::encodeName(path("ch"));
    // Binding without listening and then closing leaves a socket file that refuses connections.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // No terminator is copied; the zeroed address supplies it.
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(path("ch")));
    EXPECT_FALSE(localChannelAnswers(path("ch"), kBoundMs));
    EXPECT_FALSE(sendToLocalChannel(path("ch"), "1\na\r", kBoundMs));

    LocalChannelServer server;
    // Listening must succeed although the stale file is still there.
    ASSERT_TRUE(server.listen(path("ch")));
    watch(server);
    EXPECT_TRUE(sendToLocalChannel(path("ch"), "1\na\r", kBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kBoundMs));
    EXPECT_EQ(received, (QList<QByteArray>{"1\na\r"}));
}

TEST_F(LocalChannel, PathTooLongForASocketFailsCleanly)
{
    // The 120-character name alone exceeds the roughly 108 bytes of sun_path on Linux.
    const QString longPath = dir.filePath(QString(120, u'n'));
    LocalChannelServer server;
    EXPECT_FALSE(server.listen(longPath));
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(localChannelAnswers(longPath, kBoundMs));
    EXPECT_FALSE(sendToLocalChannel(longPath, "x", kBoundMs));
}
