#include "ledgertest.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

using namespace vemo::test;

namespace {

QByteArray jpegBytes(int size, char fill = 'x')
{
    QByteArray b(size, fill);
    b[0] = char(0xFF);
    b[1] = char(0xD8);
    b[2] = char(0xFF);
    return b;
}

class ServicePictures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString(); }

    Json files(const QString &filesname, const QString &token = {}) const
    {
        return ls.call(token.isEmpty() ? ls.admin : token, QStringLiteral("Wcos.getfiles"),
                       {QStringLiteral("filesname=") + filesname});
    }

    static QByteArray auth(const Json &item, const char *op) { return QByteArray::fromStdString(item[op].get<std::string>()); }
    static QString path(const Json &item) { return QStringLiteral("/pic/") + QString::fromStdString(item["xfile"].get<std::string>()); }

    // An entry holding one picture in slot 1, stored through the service; the item of that slot.
    Json storedPicture(const QByteArray &content)
    {
        const Json fresh = files(QStringLiteral("[]"));
        const Json item = fresh["data"]["items"][1];
        EXPECT_EQ(ls.service.send("PUT", path(item), content, auth(item, "xput")).status, 200);
        const Json pic = Json::array({{{"picname", item["xfile"]}, {"pictitle", "发票"}, {"picindex", 1}}});
        EXPECT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), QString::fromStdString(pic.dump())}}), 0);
        return item;
    }

    LedgerService ls;
};

TEST_F(ServicePictures, ListGivesFourSlotsAndSignsOnlyTheStoredNamesOfTheAccount)
{
    const Json item = storedPicture(jpegBytes(100));
    const std::string own = item["xfile"];
    const std::string other = "999/0123456789abcdef0123456789abcdef";
    const Json stored = Json::array({{{"picname", other}, {"pictitle", "别人的"}, {"picindex", 0}},
                                     {{"picname", own}, {"pictitle", "发票"}, {"picindex", 1}},
                                     {{"picname", "../../etc/passwd"}, {"pictitle", "坏"}, {"picindex", 2}}});
    const Json j = files(QString::fromStdString(stored.dump()));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    const Json &items = j["data"]["items"];
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1]["xfile"], own);
    EXPECT_EQ(items[1]["xtitle"], "发票");
    const std::string account = std::to_string(ls.adminId()) + "/";
    for (int slot : {0, 2, 3}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(items[slot]["xtitle"], "");
        const std::string xfile = items[slot]["xfile"];
        EXPECT_EQ(xfile.rfind(account, 0), 0u);
        EXPECT_NE(xfile, other);
    }
    const HttpReply got = ls.service.send("GET", path(items[1]), {}, auth(items[1], "xget"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, jpegBytes(100));
    EXPECT_TRUE(got.headers.contains("\r\nX-Content-Type-Options: nosniff\r\n")) << got.headers.toStdString();

    // Every slot has a fresh path of the account for a new picture; storing
    // there leaves the stored one as it was.
    const Json &fresh = items[1]["xnew"];
    const std::string freshPath = fresh["xfile"];
    EXPECT_EQ(freshPath.rfind(account, 0), 0u);
    EXPECT_NE(freshPath, own);
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(70), auth(fresh, "xput")).status, 200);
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(70), auth(items[1], "xput")).status, 403);
    EXPECT_EQ(ls.service.send("GET", path(items[1]), {}, auth(items[1], "xget")).body, jpegBytes(100));
    EXPECT_EQ(ls.service.send("GET", path(fresh), {}, auth(fresh, "xget")).body, jpegBytes(70));
}

TEST_F(ServicePictures, AStoredNameNoEntryOfTheCallerHoldsIsNotSigned)
{
    const Json item = storedPicture(jpegBytes(50));
    ls.addBook(QStringLiteral("b2"), {});
    const QString outsider = ls.addSubUser(QStringLiteral("clerk02"), QStringLiteral("0,1"));
    // A sub-user with no access to the entry's book: move the entry there.
    ls.database().prepare("UPDATE journal SET jzbnum = 'b2'").run();
    const Json stored = Json::array({{{"picname", item["xfile"]}, {"pictitle", "发票"}, {"picindex", 1}}});
    const Json j = files(QString::fromStdString(stored.dump()), outsider);
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_NE(j["data"]["items"][1]["xfile"], item["xfile"]);
    EXPECT_EQ(j["data"]["items"][1]["xtitle"], "");
}

TEST_F(ServicePictures, AuthorizationMustBeTheServicesOwnForThatOperationPathAndTime)
{
    const Json item = storedPicture(jpegBytes(64));
    const Json other = files(QStringLiteral("[]"))["data"]["items"][0];
    const QByteArray get = auth(item, "xget");
    QByteArray forged = get;
    forged[forged.size() - 1] = forged.back() == '0' ? '1' : '0';
    const QList<QByteArray> parts = get.split(' ');
    const QByteArray expired = "get 1000 " + parts[2];
    const QByteArray later = "get " + QByteArray::number(parts[1].toLongLong() + 10) + " " + parts[2];
    struct Case {
        const char *name;
        const char *method;
        QByteArray authorization;
        long status;
    } cases[] = {
        {"right", "GET", get, 200},
        {"none", "GET", {}, 403},
        {"forged", "GET", forged, 403},
        {"expired", "GET", expired, 403},
        {"expiry moved", "GET", later, 403},
        {"put value for get", "GET", auth(item, "xput"), 403},
        {"get value for delete", "DELETE", get, 403},
        {"another path's value", "GET", auth(other, "xget"), 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ls.service.send(c.method, path(item), {}, c.authorization).status, c.status);
    }
    // Still there after the refused delete; the signed one removes it, and again.
    EXPECT_EQ(ls.service.send("DELETE", path(item), {}, auth(item, "xdel")).status, 200);
    EXPECT_EQ(ls.service.send("DELETE", path(item), {}, auth(item, "xdel")).status, 200);
    EXPECT_EQ(ls.service.send("GET", path(item), {}, get).status, 404);
}

TEST_F(ServicePictures, UploadSizeLimitAndPictureCheck)
{
    const Json item = files(QStringLiteral("[]"))["data"]["items"][0];
    struct Case {
        const char *name;
        QByteArray body;
        long status;
    } cases[] = {
        {"at the limit", jpegBytes(5242880), 200},
        {"one over", jpegBytes(5242881), 413},
        {"not a picture", QByteArray("hello, world"), 415},
        {"png", QByteArray("\x89PNG\r\n\x1A\n rest", 14), 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ls.service.send("PUT", path(item), c.body, auth(item, "xput")).status, c.status);
    }
    const HttpReply got = ls.service.send("GET", path(item), {}, auth(item, "xget"));
    EXPECT_EQ(got.body, QByteArray("\x89PNG\r\n\x1A\n rest", 14));
}

TEST_F(ServicePictures, PathsOutsideTheObjectShapeAreRefused)
{
    const Json item = files(QStringLiteral("[]"))["data"]["items"][0];
    const QByteArray get = auth(item, "xget");
    const QString good = path(item);
    for (const QString &p : {good + QStringLiteral("/../x"), QStringLiteral("/pic/../vemoservice.sqlite"),
                             QStringLiteral("/pic/%2e%2e/%2e%2e/etc/passwd"), good + QStringLiteral("%2f..")}) {
        SCOPED_TRACE(p.toStdString());
        const HttpReply r = ls.service.send("GET", p, {}, get);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, 404);
    }
}

TEST_F(ServicePictures, ConcurrentWritesOfOnePathAllLandAndEveryReadIsOneWholeUpload)
{
    const Json item = files(QStringLiteral("[]"))["data"]["items"][0];
    const QString where = path(item);
    constexpr int kWriters = 6, kReaders = 4, kRounds = 12;
    QList<QByteArray> bodies;
    for (int w = 0; w < kWriters; ++w)
        bodies << jpegBytes(200000 + 7919 * w, char('a' + w));
    ASSERT_EQ(ls.service.send("PUT", where, bodies[0], auth(item, "xput")).status, 200);

    std::mutex mutex;
    QStringList faults;
    auto fault = [&](const QString &what) {
        std::lock_guard lock(mutex);
        faults << what;
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                const HttpReply put = ls.service.send("PUT", where, bodies[w], auth(item, "xput"));
                if (put.status != 200)
                    fault(QStringLiteral("PUT %1: %2 %3").arg(w).arg(put.status).arg(QString::fromUtf8(put.body)));
            }
        });
    for (int g = 0; g < kReaders; ++g)
        threads.emplace_back([&, g] {
            for (int r = 0; r < 3 * kRounds; ++r) {
                const HttpReply got = ls.service.send("GET", where, {}, auth(item, "xget"));
                if (got.status != 200 || !bodies.contains(got.body))
                    fault(QStringLiteral("GET %1: %2, %3 bytes").arg(g).arg(got.status).arg(got.body.size()));
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

    // Only the picture itself is left in its folder.
    const QString xfile = QString::fromStdString(item["xfile"].get<std::string>());
    const QDir folder(ls.service.dataDir() + QStringLiteral("/pics/") + xfile.section(u'/', 0, 0));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{xfile.section(u'/', 1)});
    EXPECT_TRUE(bodies.contains(ls.service.send("GET", where, {}, auth(item, "xget")).body));
}

// A write the file system refuses (here: over the file size limit) answers
// 500, leaves no temporary file and keeps the picture stored before.
TEST(ServicePictureWrites, AFailedWriteRemovesItsTemporaryFile)
{
    QTemporaryDir dir;
    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    vemo::service::Service service(dir.path().toStdString(), config);
    std::string why;
    ASSERT_TRUE(service.createAdmin("boss01", "secret-99", &why)) << why;
    auto user = service.database().prepare("SELECT id FROM users WHERE suser = 'boss01'");
    ASSERT_TRUE(user.step());
    const std::string account = std::to_string(user.intAt(0));
    const std::string xfile = account + "/0123456789abcdef0123456789abcdef";
    const std::int64_t expiry = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch()).count() + 600;
    const std::string put = service.pictureAuthorization("put", xfile, expiry);
    const std::string before = jpegBytes(1000).toStdString();
    ASSERT_EQ(service.handlePicture("PUT", "/pic/" + xfile, put, before).status, 200);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int status = service.handlePicture("PUT", "/pic/" + xfile, put, jpegBytes(100000).toStdString()).status;
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status, 500);
    const QDir folder(dir.path() + QStringLiteral("/pics/") + QString::fromStdString(account));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("0123456789abcdef0123456789abcdef")});
    const std::string get = service.pictureAuthorization("get", xfile, expiry);
    EXPECT_EQ(service.handlePicture("GET", "/pic/" + xfile, get, {}).body, before);
}

} // namespace
