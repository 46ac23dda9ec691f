// Requests run concurrently, each thread on its own connection; SQLite
// serialises the writes.
#include "ledgertest.h"

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace vemo::test;
using vemo::service::Database;
using vemo::service::Service;
using vemo::service::ServiceConfig;

namespace {

// Lowers only the PBKDF2 iteration count to 10000 so the many password hashes in these tests run
// quickly; every other setting keeps its default.
ServiceConfig quickHashes()
{
    ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    return config;
}

// Returns the first column of the first row, or -1 when the statement yields no row, so a setting
// that is missing fails the comparisons below.
std::int64_t pragma(Database &db, const char *sql)
{
    auto st = db.prepare(sql);
    return st.step() ? st.intAt(0) : -1;
}

// Repeated calls on one thread must return the same Database, while each other thread gets its own
// connection. The checks run on every connection, so settings applied only to the first one are
// caught.
TEST(ServiceConcurrency, EachThreadHasItsOwnConnectionWithTheSameSettings)
{
    QTemporaryDir dir;
    Service service(dir.path().toStdString(), quickHashes());
    Database *mine = &service.database();
    EXPECT_EQ(&service.database(), mine);

    // Each thread writes only its own slot, and the joins happen before the slots are read, so no
    // atomics are needed.
    Database *theirs[2] = {};
    // A thread's connection is still in use once the thread has ended, which shows it is kept per
    // thread and not handed back to the caller's.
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

// Twelve threads race to register one name while twelve others each register a distinct name.
// Exactly one of the racers must win, and each name must be stored once.
TEST(ServiceConcurrency, ConcurrentSignUpsKeepEveryNameOnce)
{
    QTemporaryDir dir;
    Service service(dir.path().toStdString(), quickHashes());
    constexpr int kThreads = 24;
    // The counters are atomic because all 24 threads increment them.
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
            // When the envelope's ret is not 200, ret is negated, so a failed call can never be
            // counted as 200 or 409 and lands in other. Example: ret 500 gives -500.
            const int code = j["ret"] == 200 ? j["data"].value("code", 0) : -j.value("ret", 0);
            // For an even thread only 200 or 409 is expected. An odd thread counts as other unless
            // it gets 200.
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
    // With 24 threads, 12 race and 1 wins, so 11 must get 409.
    EXPECT_EQ(taken, kThreads / 2 - 1);
    EXPECT_EQ(other, 0);
    auto st = service.database().prepare("SELECT count(*), count(DISTINCT suser) FROM users");
    ASSERT_TRUE(st.step());
    // The table must hold 12 solo names plus one shared1, which is 13 rows with 13 distinct names.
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
    // An administrator is created so that the login below yields a token for the insert requests.
    ASSERT_TRUE(service.createAdmin("boss01", "secret-99", &why)) << why;
    auto call = [&](const QStringList &lines) {
        return Json::parse(service.handleApi(encodeForm(signFields(lines)).toStdString(),
                                             "application/x-www-form-urlencoded"));
    };
    const Json login = call(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99")));
    ASSERT_TRUE(succeeded(login)) << login.dump();
    const QString token = QString::fromStdString(login["data"]["token"].get<std::string>());
    // 16 threads times 8 inserts must leave exactly 128 journal rows.
    constexpr int kThreads = 16, kEach = 8;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < kEach; ++n) {
                const Json j = call(LedgerService::entryFields()
                                    << QStringLiteral("s=wjzblist.jzbinsert") << QStringLiteral("token=") + token
                                    << QStringLiteral("t=") + nowT());
                // Any reply that is not a success counts as refused, including one lost to another
                // thread's write lock.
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

TEST(ServiceConcurrency, PagesKeptBetweenRequestsFollowWritesOfOtherThreads)
{
    QTemporaryDir dir;
    Service service(dir.path().toStdString(), quickHashes());
    std::string why;
    ASSERT_TRUE(service.createAdmin("boss01", "secret-99", &why)) << why;
    // The lambda adds a fresh t= only when the caller's fields lack one, so an explicit t is never
    // duplicated.
    auto ask = [&](QStringList lines) {
        if (lines.filter(QRegularExpression(QStringLiteral("^t="))).isEmpty())
            lines << QStringLiteral("t=") + nowT();
        return Json::parse(service.handleApi(encodeForm(signFields(lines)).toStdString(),
                                             "application/x-www-form-urlencoded"));
    };
    const Json login = ask(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99")));
    const QString token = QString::fromStdString(login["data"].value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    constexpr int kWrites = 30;
    // The writer clears this flag after its last insert, which tells the readers they may stop.
    std::atomic<bool> writing{true};
    std::atomic<int> inconsistent{0}, failed{0};
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            // Every row is worth 1.00 and its jcom contains 张三, so each write matches the readers'
            // keyword.
            const Json j = ask({QStringLiteral("s=wjzblist.jzbinsert"), QStringLiteral("fs2z=sr"), QStringLiteral("fjzb=sys"),
                                QStringLiteral("jdate=") + day, QStringLiteral("jleixing=工资"), QStringLiteral("jbank=现金"),
                                QStringLiteral("jcom=张三%1").arg(i), QStringLiteral("jmoney=1.00"),
                                QStringLiteral("token=") + token});
            if (j["data"].value("msg", std::string()) != "addok")
                ++failed;
        }
        writing = false;
    });
    // Readers page the keyword's rows one at a time: every reply's count,
    // sum and rows come from one state of the book.
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            // Each reader keeps going while the writer runs and makes at least 5 requests in all.
            // Reader r asks for page 1 + (i + r) % 3, so r=2, i=0 asks for page 3.
            for (int i = 0; writing || i < 5; ++i) {
                const Json j = ask({QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=%1").arg(1 + (i + r) % 3),
                                    QStringLiteral("perpage=1"), QStringLiteral("fs2z=sr"), QStringLiteral("sdate="),
                                    QStringLiteral("edate="), QStringLiteral("fjzb=sys"), QStringLiteral("xlike=张三"),
                                    QStringLiteral("xsort=0"), QStringLiteral("token=") + token});
                const Json &d = j["data"];
                if (d.value("code", 0) != 200) {
                    ++failed;
                    continue;
                }
                // With 1.00 per row, a consistent reply has a sum equal to its count: total "7"
                // must come with xsum "7.00". A page with no item is expected to sum to "0.00".
                const std::string rows = d["items"].empty() ? "0" : d["total"].get<std::string>();
                if (d["xsum"] != rows + ".00")
                    ++inconsistent;
            }
        });
    }
    writer.join();
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(inconsistent, 0);
    // This query runs after all threads have joined, so the total must equal all 30 writes.
    const Json last = ask({QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=1"), QStringLiteral("perpage=1"),
                           QStringLiteral("fs2z=sr"), QStringLiteral("fjzb=sys"), QStringLiteral("xlike=张三"),
                           QStringLiteral("token=") + token});
    EXPECT_EQ(last["data"]["total"], std::to_string(kWrites));
}

} // namespace
