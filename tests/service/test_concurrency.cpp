// Requests run concurrently, each thread on its own connection; SQLite
// serialises the writes.
#include "ledgertest.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace vemo::test;
using vemo::service::Database;
using vemo::service::Service;
using vemo::service::ServiceConfig;

namespace {

ServiceConfig quickHashes()
{
    ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    return config;
}

std::int64_t pragma(Database &db, const char *sql)
{
    auto st = db.prepare(sql);
    return st.step() ? st.intAt(0) : -1;
}

TEST(ServiceConcurrency, EachThreadHasItsOwnConnectionWithTheSameSettings)
{
    QTemporaryDir dir;
    Service service(dir.path().toStdString(), quickHashes());
    Database *mine = &service.database();
    EXPECT_EQ(&service.database(), mine);

    Database *theirs[2] = {};
    std::thread a([&] { theirs[0] = &service.database(); });
    std::thread b([&] { theirs[1] = &service.database(); });
    a.join();
    b.join();
    EXPECT_NE(theirs[0], mine);
    EXPECT_NE(theirs[1], mine);
    EXPECT_NE(theirs[0], theirs[1]);

    for (Database *db : {mine, theirs[0], theirs[1]}) {
        EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);
        EXPECT_GT(pragma(*db, "PRAGMA busy_timeout"), 0);
        auto mode = db->prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.textAt(0), "wal");
    }
    // A second service is told apart from the first even on the same thread.
    QTemporaryDir other;
    Service second(other.path().toStdString(), quickHashes());
    EXPECT_NE(&second.database(), mine);
}

TEST(ServiceConcurrency, ConcurrentSignUpsKeepEveryNameOnce)
{
    QTemporaryDir dir;
    Service service(dir.path().toStdString(), quickHashes());
    constexpr int kThreads = 24;
    std::atomic<int> won{0}, taken{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Even threads race for one name, odd threads each sign up their own.
            const QString name = i % 2 ? QStringLiteral("solo%1x").arg(i, 2, 10, QChar(u'0')) : QStringLiteral("shared1");
            const std::string reply = service.handleApi(
                encodeForm(signFields(signUpFields(name, QStringLiteral("secret-pass"), QStringLiteral("a@b.cn"))))
                    .toStdString(),
                "application/x-www-form-urlencoded");
            const Json j = Json::parse(reply);
            const int code = j["ret"] == 200 ? j["data"].value("code", 0) : -j.value("ret", 0);
            if (code == 200 && i % 2 == 0)
                ++won;
            else if (code == 409 && i % 2 == 0)
                ++taken;
            else if (!(code == 200 && i % 2))
                ++other;
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(won, 1);
    EXPECT_EQ(taken, kThreads / 2 - 1);
    EXPECT_EQ(other, 0);
    auto st = service.database().prepare("SELECT count(*), count(DISTINCT suser) FROM users");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.intAt(0), kThreads / 2 + 1);
    EXPECT_EQ(st.intAt(1), kThreads / 2 + 1);
}

// Writers of many threads take their turns: every insert lands, none is
// refused for another's write.
TEST(ServiceConcurrency, ConcurrentInsertsAllLand)
{
    QTemporaryDir dir;
    Service service(dir.path().toStdString(), quickHashes());
    std::string why;
    ASSERT_TRUE(service.createAdmin("boss01", "secret-99", &why)) << why;
    auto call = [&](const QStringList &lines) {
        return Json::parse(service.handleApi(encodeForm(signFields(lines)).toStdString(),
                                             "application/x-www-form-urlencoded"));
    };
    const Json login = call(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99")));
    ASSERT_TRUE(succeeded(login)) << login.dump();
    const QString token = QString::fromStdString(login["data"]["token"].get<std::string>());
    constexpr int kThreads = 16, kEach = 8;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < kEach; ++n) {
                const Json j = call(LedgerService::entryFields()
                                    << QStringLiteral("s=wjzblist.jzbinsert") << QStringLiteral("token=") + token
                                    << QStringLiteral("t=") + nowT());
                if (!succeeded(j))
                    ++refused;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(refused, 0);
    auto st = service.database().prepare("SELECT count(*) FROM journal");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.intAt(0), kThreads * kEach);
}

} // namespace
