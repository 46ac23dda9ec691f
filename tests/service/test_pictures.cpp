/*
 * Exercises the service's picture storage from end to end. Wcos.getfiles answers a list with four
 * slots, each with a path under the caller's account and signed get, put and delete values, and
 * /pic/ paths accept GET, PUT and DELETE only with a value signed for that operation, path,
 * session and time. The tests follow a picture from a fresh upload, through the entry or
 * receivable that takes and holds it, to its deletion once nothing names it. They also cover
 * rights, ended sessions, concurrent writes, failed commits and writes, crashes at named steps,
 * and the collection of files no record names. The last two tests build the service in process to
 * reach its picture handling directly.
 */
#include "ledgertest.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace vemo::test;

namespace {

// Bytes of the given size in the fill character, starting FF D8 FF so the upload check takes them
// as a JPEG. The size must be at least 3.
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

    // Lists the slots the service gives for a picture list in JSON. An empty token means the
    // administrator's.
    Json files(const QString &filesname, const QString &token = {}) const
    {
        return ls.call(token.isEmpty() ? ls.admin : token, QStringLiteral("Wcos.getfiles"),
                       {QStringLiteral("filesname=") + filesname});
    }

    // One of an item's authorization values, named "xget", "xput" or "xdel", as the raw header
    // value to send.
    static QByteArray auth(const Json &item, const char *op) { return QByteArray::fromStdString(item[op].get<std::string>()); }
    // The request path of an item's file.
    static QString path(const Json &item) { return QStringLiteral("/pic/") + QString::fromStdString(item["xfile"].get<std::string>()); }

    // An entry holding one picture in slot 1, stored through the service;
    // the item of that slot as the administrator's list of the entry gives it.
    Json storedPicture(const QByteArray &content)
    {
        // An empty list still gives four slots; slot 1's path takes the upload. Naming that path
        // in an entry's jpicjson makes the entry hold it. Listing again with the entry's list
        // returns the slot as a held picture, with the values the administrator gets for it.
        const Json fresh = files(QStringLiteral("[]"));
        const Json item = fresh["data"]["items"][1];
        EXPECT_EQ(ls.service.send("PUT", path(item), content, auth(item, "xput")).status, 200);
        const QString pic = oneSlot(item["xfile"]);
        EXPECT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), pic}}), 0);
        return files(pic)["data"]["items"][1];
    }

    // A fresh upload of the token's user; its path.
    std::string upload(const QString &token, const QByteArray &content)
    {
        // A fresh path comes from the "xnew" offered beside a slot, here slot 0 of an empty list.
        const Json item = files(QStringLiteral("[]"), token)["data"]["items"][0]["xnew"];
        EXPECT_EQ(ls.service.send("PUT", path(item), content, auth(item, "xput")).status, 200);
        return item["xfile"].get<std::string>();
    }

    // A one-element list in the shape entries store, naming xfile in the given slot with a fixed
    // title.
    static QString oneSlot(const std::string &xfile, int slot = 1)
    {
        return QString::fromStdString(
            Json::array({{{"picname", xfile}, {"pictitle", "发票"}, {"picindex", slot}}}).dump());
    }

    // The file of a stored picture is there.
    bool stored(const std::string &xfile) const
    {
        return !ls.service.pictureFile(QString::fromStdString(xfile)).isEmpty();
    }

    LedgerService ls;
};

// The list given holds a path of another account, the caller's own held picture, and a path
// climbing out of the folder.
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
    // The reply has four items whatever the list held; only slot 1 is signed with its stored name
    // and title.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1]["xfile"], own);
    EXPECT_EQ(items[1]["xtitle"], "发票");
    const std::string account = std::to_string(ls.adminId()) + "/";
    // Slots whose names are not the caller's, and slot 3 that was not named, come back as empty
    // slots. Each has an empty title and a path starting with the administrator's id and "/",
    // never the foreign name.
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
    // The picture is served with the nosniff header, looked for as a whole header line.
    EXPECT_TRUE(got.headers.contains("\r\nX-Content-Type-Options: nosniff\r\n")) << got.headers.toStdString();

    // Every slot has a fresh path of the account for a new picture; storing
    // there leaves the stored one as it was.
    const Json &fresh = items[1]["xnew"];
    // The fresh path differs from the held one and also lies in the account's folder.
    const std::string freshPath = fresh["xfile"];
    EXPECT_EQ(freshPath.rfind(account, 0), 0u);
    EXPECT_NE(freshPath, own);
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(70), auth(fresh, "xput")).status, 200);
    // The held picture's put value does not work on the fresh path, so a value is bound to its
    // path. Neither upload changed the held picture.
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(70), auth(items[1], "xput")).status, 403);
    EXPECT_EQ(ls.service.send("GET", path(items[1]), {}, auth(items[1], "xget")).body, jpegBytes(100));
    EXPECT_EQ(ls.service.send("GET", path(fresh), {}, auth(fresh, "xget")).body, jpegBytes(70));
}

TEST_F(ServicePictures, AStoredNameNoEntryOfTheCallerHoldsIsNotSigned)
{
    const Json item = storedPicture(jpegBytes(50));
    // Book b2 has no members, and the sub-user has rights 0 and 1 only.
    ls.addBook(QStringLiteral("b2"), {});
    const QString outsider = ls.addSubUser(QStringLiteral("clerk02"), QStringLiteral("0,1"));
    // A sub-user with no access to the entry's book: move the entry there.
    ls.database().prepare("UPDATE journal SET jzbnum = 'b2'").run();
    const Json stored = Json::array({{{"picname", item["xfile"]}, {"pictitle", "发票"}, {"picindex", 1}}});
    const Json j = files(QString::fromStdString(stored.dump()), outsider);
    ASSERT_TRUE(succeeded(j)) << j.dump();
    // With no way to the entry, the sub-user's slot 1 is an empty slot with a fresh path.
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
    // The value is split at blanks. The first word is the operation and the second the expiry, and
    // the rest is left whole so the variants below change only the expiry.
    const QList<QByteArray> parts = get.split(' ');
    const QByteArray named = parts.mid(2).join(' '); // user, session, picture and MAC
    // "expired" puts the expiry far in the past. "later" moves it ten seconds on while keeping the
    // rest, so the value no longer matches what was signed.
    const QByteArray expired = "get 1000 " + named;
    const QByteArray later = "get " + QByteArray::number(parts[1].toLongLong() + 10) + " " + named;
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
    // Every upload goes to the same fresh path; a refused one leaves what was stored before.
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
    // The PNG was the last upload to succeed, so it is what the path now serves.
    EXPECT_EQ(got.body, QByteArray("\x89PNG\r\n\x1A\n rest", 14));
}

TEST_F(ServicePictures, PathsOutsideTheObjectShapeAreRefused)
{
    const Json item = files(QStringLiteral("[]"))["data"]["items"][0];
    const QByteArray get = auth(item, "xget");
    const QString good = path(item);
    // Climbing paths, plain and percent-encoded, including an encoded slash after a good path,
    // must all be answered with 404 rather than dropped.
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
    // Six writers do 12 puts each while four readers do 36 gets each, all on one path.
    constexpr int kWriters = 6, kReaders = 4, kRounds = 12;
    QList<QByteArray> bodies;
    for (int w = 0; w < kWriters; ++w)
        bodies << jpegBytes(200000 + 7919 * w, char('a' + w));
    // The path is written once before the threads start, so every get has a picture to find.
    ASSERT_EQ(ls.service.send("PUT", where, bodies[0], auth(item, "xput")).status, 200);

    std::mutex mutex;
    QStringList faults;
    // Problems are gathered under a lock and reported once after all threads are joined.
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
                // A read passes only if it equals one whole body that some writer sent.
                if (got.status != 200 || !bodies.contains(got.body))
                    fault(QStringLiteral("GET %1: %2, %3 bytes").arg(g).arg(got.status).arg(got.body.size()));
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

    // Only the picture itself is left in its folder.
    const QString xfile = QString::fromStdString(item["xfile"].get<std::string>());
    // The folder is the account part of the path, under the data folder's pics. Once the writers
    // are done it must hold exactly the picture's own file, with no temporary or replaced files
    // left.
    const QDir folder(ls.service.dataDir() + QStringLiteral("/pics/") + xfile.section(u'/', 0, 0));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(ls.service.pictureFile(xfile)).fileName()});
    EXPECT_TRUE(bodies.contains(ls.service.send("GET", where, {}, auth(item, "xget")).body));
}

// A commit that fails after the picture's record was written, as on a full
// disk: a deferred reference to nothing, checked at COMMIT.
void failPictureCommits(const LedgerService &ls)
{
    // The triggers add a row to commit_breaker on each write to pictures. Its reference to the
    // empty commit_target is checked only at COMMIT, so the picture's statements succeed and the
    // commit fails.
    auto db = ls.database();
    for (const char *sql : {
             "CREATE TABLE commit_target (id INTEGER PRIMARY KEY)",
             "CREATE TABLE commit_breaker (ref INTEGER REFERENCES commit_target(id) DEFERRABLE INITIALLY DEFERRED)",
             "CREATE TRIGGER break_insert AFTER INSERT ON pictures BEGIN INSERT INTO commit_breaker VALUES (1); END",
             "CREATE TRIGGER break_update AFTER UPDATE ON pictures BEGIN INSERT INTO commit_breaker VALUES (1); END",
         })
        db.prepare(sql).run();
}

TEST_F(ServicePictures, APutWhoseCommitFailsLeavesPictureRecordAndFolderAsTheyWere)
{
    const Json stored = storedPicture(jpegBytes(500, 'o'));
    // A fresh path, so the failed put is tried both over a held picture and on a path with nothing
    // yet.
    const Json fresh = files(QStringLiteral("[]"))["data"]["items"][0]["xnew"];
    failPictureCommits(ls);
    const QString folder = ls.service.dataDir() + QStringLiteral("/pics/") + QString::number(ls.adminId());
    // The picture's record as bytes, written flag and holder kind, or "none" when there is no
    // record.
    auto record = [&](const Json &item) {
        auto db = ls.database();
        auto st = db.prepare("SELECT bytes || ',' || written || ',' || coalesce(held_kind, '') FROM pictures WHERE xfile = ?1");
        st.bind(1, item["xfile"].get<std::string>());
        return st.step() ? st.textAt(0) : std::string("none");
    };
    for (const Json *item : {&stored, &fresh}) {
        SCOPED_TRACE(item == &stored ? "overwrite" : "new path");
        const HttpReply before = ls.service.send("GET", path(*item), {}, auth(*item, "xget"));
        const std::string recordBefore = record(*item);
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden);

        // A failed commit answers 500. The get, the record and the folder's file list must then
        // match what they were before the put.
        EXPECT_EQ(ls.service.send("PUT", path(*item), jpegBytes(700, 'n'), auth(*item, "xput")).status, 500);

        const HttpReply after = ls.service.send("GET", path(*item), {}, auth(*item, "xget"));
        EXPECT_EQ(after.status, before.status);
        EXPECT_EQ(after.body, before.body);
        EXPECT_EQ(record(*item), recordBefore);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }
    EXPECT_EQ(ls.service.send("GET", path(stored), {}, auth(stored, "xget")).body, jpegBytes(500, 'o'));
}

// The service's reads of pictures take no write lock: they are answered
// while another connection holds it, and inserts beside them all land.
TEST_F(ServicePictures, PictureReadsTakeNoWriteLockAndInsertsBesideThemAllLand)
{
    const QByteArray content = jpegBytes(40000, 'r');
    const Json item = storedPicture(content);
    std::mutex mutex;
    QStringList faults;
    auto fault = [&](const QString &what) {
        std::lock_guard lock(mutex);
        faults << what;
    };
    // Starts the reader threads and hands them back; the caller joins them with the writers before
    // the test ends.
    auto readers = [&](int count, int rounds) { // the threads outlive the call
        std::vector<std::thread> threads;
        for (int g = 0; g < count; ++g)
            threads.emplace_back([&, g, rounds] {
                for (int r = 0; r < rounds; ++r) {
                    const HttpReply got = ls.service.send("GET", path(item), {}, auth(item, "xget"));
                    if (got.status != 200 || got.body != content)
                        fault(QStringLiteral("GET %1: %2").arg(g).arg(got.status));
                }
            });
        return threads;
    };
    {
        // A second connection takes the write lock with BEGIN IMMEDIATE and keeps it while three
        // gets are sent. Each get must still answer with the whole picture, since a read waiting
        // on that lock would not.
        auto probe = ls.database();
        probe.prepare("BEGIN IMMEDIATE").run();
        for (int r = 0; r < 3; ++r) {
            const HttpReply got = ls.service.send("GET", path(item), {}, auth(item, "xget"));
            if (got.status != 200 || got.body != content)
                fault(QStringLiteral("GET %1: %2").arg(r).arg(got.status));
        }
        probe.prepare("ROLLBACK").run();
    }
    EXPECT_TRUE(faults.isEmpty()) << "while the write lock was held elsewhere: " << faults.join(u'\n').toStdString();

    faults.clear();
    // Four readers of 5 gets each run beside four writers of 5 inserts each. The 21 journal rows
    // are the entry holding the picture plus the 20 inserts, so no insert was lost.
    std::vector<std::thread> threads = readers(4, 5);
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            for (int r = 0; r < 5; ++r) {
                const Json j = ls.call(ls.admin, QStringLiteral("wjzblist.jzbinsert"), LedgerService::entryFields());
                if (!succeeded(j))
                    fault(QStringLiteral("insert %1: %2").arg(w).arg(QString::fromStdString(j.dump())));
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    auto db = ls.database();
    auto rows = db.prepare("SELECT count(*) FROM journal");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.intAt(0), 21);
}

// Who may see, replace and delete a picture of the administrator's entry,
// decided by the entry's own rights for each user.
TEST_F(ServicePictures, SigningFollowsTheRightsOnTheHoldingEntry)
{
    // Columns: whether the user sees the held picture, may replace or delete it, and gets fresh
    // paths to upload to. The comments on the rows give why each differs.
    const Json item = storedPicture(jpegBytes(80));
    const std::string xfile = item["xfile"];
    struct Case {
        const char *user;
        const char *rights; // nullptr: the administrator
        bool sees, writes, uploads;
    } cases[] = {
        {"boss01", nullptr, true, true, true},
        {"viewer01", "0", true, false, false},
        {"clerk002", "0,1,2", true, false, true},   // another user's entry needs "99"
        {"chief099", "0,2,99", true, true, true},
        {"xonly001", "x", false, false, false},
        {"adder001", "1", false, false, true},      // cannot list the journal
        {"ysyf0001", "3,4,5", false, false, true},  // rights of the other family
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        // A sub-user is added for each case with its rights; the administrator uses its own token.
        const QString token = c.rights ? ls.addSubUser(QString::fromLatin1(c.user), QString::fromLatin1(c.rights)) : ls.admin;
        ASSERT_FALSE(token.isEmpty());
        const Json j = files(oneSlot(xfile), token);
        ASSERT_TRUE(succeeded(j)) << j.dump();
        const Json &items = j["data"]["items"];
        ASSERT_EQ(items.size(), 4u);
        const Json &slot = items[1];
        EXPECT_EQ(slot["xfile"] == xfile, c.sees);
        EXPECT_EQ(slot["xtitle"] == "发票", c.sees);
        // A slot whose picture is not shown is an empty one.
        EXPECT_EQ(slot["xput"] != "", c.sees ? c.writes : c.uploads);
        EXPECT_EQ(slot["xdel"] != "", c.sees ? c.writes : c.uploads);
        for (int i : {0, 2, 3}) {
            EXPECT_EQ(items[i]["xput"] != "", c.uploads) << i;
            EXPECT_EQ(items[i]["xfile"] != "", c.uploads) << i;
        }
        EXPECT_EQ(slot["xnew"]["xput"] != "", c.uploads);
        // What the service answers with the values it gave this user.
        const QString where = QStringLiteral("/pic/") + QString::fromStdString(xfile);
        // The service's answers match the values handed out. The put sends the same bytes as
        // stored, so the picture reads the same whether or not the put was taken.
        EXPECT_EQ(ls.service.send("GET", where, {}, auth(slot, "xget")).status, c.sees ? 200 : 403);
        EXPECT_EQ(ls.service.send("PUT", where, jpegBytes(80), auth(slot, "xput")).status, c.writes ? 200 : 403);
        EXPECT_EQ(ls.service.send("GET", where, {}, auth(item, "xget")).body, jpegBytes(80));
        if (c.uploads) {
            const Json &fresh = slot["xnew"];
            EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(30), auth(fresh, "xput")).status, 200);
        }
    }
    // A sub-user with "2" writes the pictures of its own entries.
    const QString clerk = ls.login(QStringLiteral("clerk002"), QStringLiteral("pass-clerk002"));
    // The clerk's own upload is taken by the clerk's own entry, so "2" alone lets it replace and
    // delete that picture.
    const std::string own = upload(clerk, jpegBytes(40));
    ASSERT_GT(ls.addEntry(clerk, {{QStringLiteral("jpicjson"), oneSlot(own)}}), 0);
    const Json mine = files(oneSlot(own), clerk)["data"]["items"][1];
    EXPECT_EQ(mine["xfile"], own);
    EXPECT_EQ(ls.service.send("PUT", path(mine), jpegBytes(41), auth(mine, "xput")).status, 200);
    EXPECT_EQ(ls.service.send("DELETE", path(mine), {}, auth(mine, "xdel")).status, 200);
}

TEST_F(ServicePictures, AnEntryMayNameOnlyItsOwnPicturesAndFreshUploadsOfItsUser)
{
    const Json held = storedPicture(jpegBytes(60)); // held by the administrator's first entry
    const QString clerk = ls.addSubUser(QStringLiteral("clerk001"), QStringLiteral("0,1,2,3,4,5"));
    const std::string clerkFresh = upload(clerk, jpegBytes(61));
    ls.addBook(QStringLiteral("b2"), {QStringLiteral("clerk001")});
    // The clerk's upload is taken by its entry in b2, so that path has a holder other than the
    // administrator's entries.
    const std::string otherBook = upload(clerk, jpegBytes(62));
    ASSERT_GT(ls.addEntry(clerk, {{QStringLiteral("fjzb"), QStringLiteral("b2")},
                                  {QStringLiteral("jpicjson"), oneSlot(otherBook)}}),
              0);
    // A picture of another account.
    {
        // A second account and a picture record of its own are written straight into the database,
        // in a path under that account's id.
        auto db = ls.database();
        db.prepare("INSERT INTO users (suser, pwhash, created) VALUES ('boss02', 'h', 'now')").run();
        const std::int64_t other = db.lastInsertId();
        db.prepare("INSERT INTO pictures (owner_id, xfile, stored, bytes, created, user_id, written) "
                   "VALUES (?1, ?2, ?2, 1, 'now', ?1, 1)")
            .bind(1, other)
            .bind(2, std::to_string(other) + "/0123456789abcdef0123456789abcdef")
            .run();
    }
    const std::string otherAccount = std::to_string(ls.userId(QStringLiteral("boss02"))) + "/0123456789abcdef0123456789abcdef";
    struct Case {
        const char *name;
        std::string xfile;
        bool journal; // else a receivable
        bool taken;
    } cases[] = {
        {"another entry's", held["xfile"], true, false},
        {"another book's", otherBook, true, false},
        {"another user's fresh upload", clerkFresh, false, false},
        {"another account's", otherAccount, false, false},
        {"an own fresh upload", upload(ls.admin, jpegBytes(63)), false, true},
        {"an own fresh upload, journal", upload(ls.admin, jpegBytes(64)), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString json = oneSlot(c.xfile);
        const Json j = c.journal
            ? ls.call(ls.admin, QStringLiteral("wjzblist.jzbinsert"), LedgerService::entryFields({{QStringLiteral("jpicjson"), json}}))
            : ls.call(ls.admin, QStringLiteral("wysyflist.jzbinsert"),
                      LedgerService::recordFields({{QStringLiteral("ypicjson"), json},
                                                   {QStringLiteral("yid"), QString::fromUtf8(c.name)}}));
        EXPECT_EQ(succeeded(j), c.taken) << j.dump();
        if (!c.taken) {
            EXPECT_EQ(j["data"]["msg"], "附件图片不存在或不属于该记账，请重新上传图片");
        }
    }
    // Nothing of a refused save is stored; the refused paths keep their holders.
    auto db = ls.database();
    auto rows = db.prepare("SELECT (SELECT count(*) FROM journal) || ',' || (SELECT count(*) FROM ysyf)");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.textAt(0), "3,1");
    // An update naming another entry's picture is refused too, and a fresh
    // upload it takes is held from then on.
    const std::int64_t id = ls.addEntry(ls.admin);
    // An update naming a picture another entry holds is refused as well, with a 400 inside data.
    const Json refused = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                                 LedgerService::entryFields({{QStringLiteral("id"), QString::number(id)},
                                                             {QStringLiteral("jpicjson"), oneSlot(held["xfile"])}}));
    EXPECT_EQ(refused["data"]["code"], 400) << refused.dump();
}

TEST_F(ServicePictures, SavesTakeFreshUploadsAndDeleteWhatNoEntryNamesAnyMore)
{
    const std::string first = upload(ls.admin, jpegBytes(70));
    const std::string second = upload(ls.admin, jpegBytes(71));
    const Json both = Json::array({{{"picname", first}, {"pictitle", "a"}, {"picindex", 0}},
                                   {{"picname", second}, {"pictitle", "b"}, {"picindex", 1}}});
    const std::int64_t id = ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), QString::fromStdString(both.dump())}});
    ASSERT_GT(id, 0);
    // Held now: another entry cannot take them.
    EXPECT_EQ(ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), oneSlot(first)}}), 0);

    // An update dropping the first deletes it after the commit.
    const Json kept = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                              LedgerService::entryFields({{QStringLiteral("id"), QString::number(id)},
                                                          {QStringLiteral("jpicjson"), oneSlot(second)}}));
    ASSERT_TRUE(succeeded(kept)) << kept.dump();
    // The picture dropped from the list is deleted once the update has committed, and the one
    // still named stays.
    EXPECT_FALSE(stored(first));
    EXPECT_TRUE(stored(second));
    // Deleting the entry deletes the rest.
    const Json del = ls.call(ls.admin, QStringLiteral("Wjzblist.jzbdelete"), {QStringLiteral("id=") + QString::number(id)});
    ASSERT_TRUE(succeeded(del)) << del.dump();
    EXPECT_FALSE(stored(second));

    // The same for a receivable.
    const std::string third = upload(ls.admin, jpegBytes(72));
    // A receivable holds its picture in slot 3, and deleting the receivable deletes the picture.
    const std::int64_t rid = ls.addRecord(ls.admin, {{QStringLiteral("ypicjson"), oneSlot(third, 3)}});
    ASSERT_GT(rid, 0);
    EXPECT_TRUE(stored(third));
    ASSERT_TRUE(succeeded(ls.call(ls.admin, QStringLiteral("Wysyflist.jzbdelete"), {QStringLiteral("id=") + QString::number(rid)})));
    EXPECT_FALSE(stored(third));
}

TEST_F(ServicePictures, AMemberRemovedFromTheBookLosesItsPicturesAtOnce)
{
    const QString clerk = ls.addSubUser(QStringLiteral("clerk001"), QStringLiteral("0,1,2"));
    ls.addBook(QStringLiteral("b2"), {QStringLiteral("clerk001")});
    const std::string xfile = upload(clerk, jpegBytes(90));
    ASSERT_GT(ls.addEntry(clerk, {{QStringLiteral("fjzb"), QStringLiteral("b2")}, {QStringLiteral("jpicjson"), oneSlot(xfile)}}), 0);
    const Json before = files(oneSlot(xfile), clerk)["data"]["items"][1];
    ASSERT_EQ(before["xfile"], xfile);
    ASSERT_EQ(ls.service.send("GET", path(before), {}, auth(before, "xget")).status, 200);

    // Removing every book membership in the database takes effect on the next request, with no new
    // login.
    ls.database().prepare("DELETE FROM book_members").run();
    // The values it was given no longer work, and it gets no new ones.
    EXPECT_EQ(ls.service.send("GET", path(before), {}, auth(before, "xget")).status, 403);
    EXPECT_EQ(ls.service.send("PUT", path(before), jpegBytes(91), auth(before, "xput")).status, 403);
    EXPECT_EQ(ls.service.send("DELETE", path(before), {}, auth(before, "xdel")).status, 403);
    const Json after = files(oneSlot(xfile), clerk)["data"]["items"][1];
    EXPECT_NE(after["xfile"], xfile);
    EXPECT_EQ(after["xtitle"], "");
    EXPECT_TRUE(stored(xfile));
    // The administrator still sees it.
    const Json admin = files(oneSlot(xfile))["data"]["items"][1];
    EXPECT_EQ(ls.service.send("GET", path(admin), {}, auth(admin, "xget")).body, jpegBytes(90));
}

TEST_F(ServicePictures, DeletingABookKeepsThePicturesOfOtherBooks)
{
    ls.addBook(QStringLiteral("b2"), {});
    const std::string main = upload(ls.admin, jpegBytes(50));
    const std::string gone = upload(ls.admin, jpegBytes(51));
    ASSERT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), oneSlot(main)}}), 0);
    ASSERT_GT(ls.addEntry(ls.admin, {{QStringLiteral("fjzb"), QStringLiteral("b2")}, {QStringLiteral("jpicjson"), oneSlot(gone)}}), 0);
    // An entry of the book whose list also names the main book's picture as
    // text (as data stored before the record could).
    const std::string both = Json::array({{{"picname", gone}, {"pictitle", "x"}, {"picindex", 0}},
                                          {{"picname", main}, {"pictitle", "y"}, {"picindex", 1}}})
                                 .dump();
    // b2's entry now names the main book's picture too, written straight into the row as text.
    ls.database().prepare("UPDATE journal SET jpicjson = ?1 WHERE jzbnum = 'b2'").bind(1, both).run();
    auto db = ls.database();
    auto book = db.prepare("SELECT id FROM books WHERE jzbnum = 'b2'");
    ASSERT_TRUE(book.step());
    // The book is deleted by its row id, found by its jzbnum.
    const Json j = ls.call(ls.admin, QStringLiteral("Wusernum.delete"), {QStringLiteral("id=") + QString::number(book.intAt(0))});
    ASSERT_TRUE(succeeded(j)) << j.dump();
    // The book's pictures go in steps after the reply.
    for (int wait = 0; wait < 200 && stored(gone); ++wait)
        QTest::qWait(25);
    EXPECT_FALSE(stored(gone));
    // The main book's picture stays: it is held by an entry of the main book, not by the text in
    // b2's list.
    EXPECT_TRUE(stored(main));
}

// A picture deleted through the editor that is then cancelled leaves the
// entry naming a picture that is gone: its saves drop the name.
TEST_F(ServicePictures, ASaveDropsNamesOfPicturesThatAreGoneAndStillRefusesAnotherEntrys)
{
    const Json other = storedPicture(jpegBytes(30)); // held by another entry
    const std::string own = upload(ls.admin, jpegBytes(31));
    const std::string gone = upload(ls.admin, jpegBytes(32));
    const Json saved = Json::array({{{"picname", own}, {"pictitle", "a"}, {"picindex", 0}},
                                     {{"picname", gone}, {"pictitle", "b"}, {"picindex", 2}}});
    const std::int64_t id = ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), QString::fromStdString(saved.dump())}});
    ASSERT_GT(id, 0);
    // Slot 2 of the stored list is signed, so its delete value removes that picture while the
    // entry still names it.
    const Json listed = files(QString::fromStdString(saved.dump()))["data"]["items"][2];
    ASSERT_EQ(listed["xfile"], gone);
    ASSERT_EQ(ls.service.send("DELETE", path(listed), {}, auth(listed, "xdel")).status, 200);

    // The list the entry is expected to hold once a save has dropped the gone picture.
    const std::string kept = Json::array({{{"picname", own}, {"pictitle", "a"}, {"picindex", 0}}}).dump();
    const std::string withOther = Json::array({{{"picname", own}, {"pictitle", "a"}, {"picindex", 0}},
                                               {{"picname", gone}, {"pictitle", "b"}, {"picindex", 2}},
                                               {{"picname", other["xfile"]}, {"pictitle", "c"}, {"picindex", 3}}})
                                      .dump();
    // The first case is refused and leaves the row holding the stored list. Each later save
    // succeeds, even one that sends no list, and leaves only the picture still there.
    struct Case {
        const char *name;
        QString jpicjson; // "<absent>": the update sends no list
        bool saved;
    } cases[] = {
        {"another entry's picture beside the gone one", QString::fromStdString(withOther), false},
        {"no list", QStringLiteral("<absent>"), true},
        {"the stored list", QString::fromStdString(saved.dump()), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json j = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                               LedgerService::entryFields({{QStringLiteral("id"), QString::number(id)},
                                                           {QStringLiteral("jpicjson"), c.jpicjson}}));
        EXPECT_EQ(succeeded(j), c.saved) << j.dump();
        auto db = ls.database();
        auto row = db.prepare("SELECT jpicjson FROM journal WHERE id = ?1");
        row.bind(1, id);
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.textAt(0), c.saved ? kept : saved.dump());
        if (!c.saved) {
            EXPECT_EQ(j["data"]["msg"], "附件图片不存在或不属于该记账，请重新上传图片");
        }
    }
    // The refused save touched neither the entry's own picture nor the other entry's.
    EXPECT_TRUE(stored(own));
    EXPECT_TRUE(stored(other["xfile"]));
    // A new entry naming a gone picture is stored without it.
    const std::int64_t fresh = ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), oneSlot(gone)}});
    ASSERT_GT(fresh, 0);
    auto db = ls.database();
    auto row = db.prepare("SELECT jpicjson FROM journal WHERE id = ?1");
    row.bind(1, fresh);
    ASSERT_TRUE(row.step());
    // A new entry naming only a gone picture is saved with an empty list.
    EXPECT_EQ(row.textAt(0), "[]");
}

// The values of a list belong to the session that asked for it: they end
// with the session and never pass to a later user or session.
TEST_F(ServicePictures, AValueEndsWithItsSessionAndNeverPassesToALaterUser)
{
    const Json item = storedPicture(jpegBytes(44));
    const QString list = oneSlot(item["xfile"]);
    auto valuesOf = [&](const QString &token) { return files(list, token)["data"]["items"][1]; };
    auto get = [&](const Json &values) { return ls.service.send("GET", path(values), {}, auth(values, "xget")).status; };

    // The newest sub-user is deleted and another added: it gets an id of its own.
    const QString gone = ls.addSubUser(QStringLiteral("viewer01"), QStringLiteral("0,1"));
    const std::int64_t goneId = ls.userId(QStringLiteral("viewer01"));
    const Json goneValues = valuesOf(gone);
    const Json goneFresh = goneValues["xnew"];
    ASSERT_EQ(get(goneValues), 200);
    ASSERT_TRUE(succeeded(ls.call(ls.admin, QStringLiteral("wkuser.userdelete"), {QStringLiteral("u=viewer01")})));
    EXPECT_EQ(get(goneValues), 403);
    const QString later = ls.addSubUser(QStringLiteral("viewer02"), QStringLiteral("0,1"));
    ASSERT_FALSE(later.isEmpty());
    // The next sub-user gets a higher id than the deleted one. The old values stay refused after
    // it exists, and the new user's own values work.
    EXPECT_GT(ls.userId(QStringLiteral("viewer02")), goneId);
    EXPECT_EQ(get(goneValues), 403);
    EXPECT_EQ(ls.service.send("PUT", path(goneFresh), jpegBytes(45), auth(goneFresh, "xput")).status, 403);
    EXPECT_EQ(get(valuesOf(later)), 200);

    // A new password ends the values of the sessions it ends.
    const QString clerk = ls.addSubUser(QStringLiteral("viewer03"), QStringLiteral("0"));
    const Json clerkValues = valuesOf(clerk);
    ASSERT_EQ(get(clerkValues), 200);
    // Editing viewer03 with a new password ends its sessions, and with them the values it was
    // given.
    const Json edited = ls.call(ls.admin, QStringLiteral("wkuser.useredit"),
                                {QStringLiteral("sid=") + QString::number(ls.userId(QStringLiteral("viewer03"))),
                                 QStringLiteral("u=viewer03"), QStringLiteral("a=0"), QStringLiteral("n=张三"),
                                 QStringLiteral("p=newpass9")});
    ASSERT_TRUE(succeeded(edited)) << edited.dump();
    EXPECT_EQ(get(clerkValues), 403);

    // "wkuser.repwd" keeps the session that made the change, and its values.
    const QString second = ls.login(QStringLiteral("boss01"), QStringLiteral("secret-99"));
    const Json secondValues = valuesOf(second);
    const Json firstValues = valuesOf(ls.admin);
    ASSERT_EQ(get(secondValues), 200);
    const Json changed = ls.call(ls.admin, QStringLiteral("wkuser.repwd"),
                                 {QStringLiteral("suser=boss01"), QStringLiteral("pwdold=secret-99"),
                                  QStringLiteral("pwdnew=secret-98"), QStringLiteral("semail=boss01@example.com")});
    ASSERT_TRUE(succeeded(changed)) << changed.dump();
    EXPECT_EQ(get(secondValues), 403);
    EXPECT_EQ(get(firstValues), 200);
}

// Two entries whose lists name one picture (as a double click stored them
// before): only the entry that holds it gets the values to replace and
// delete it, and a fresh upload's values stop once an entry took it.
TEST_F(ServicePictures, OnlyTheHoldersOwnListMayReplaceOrDeleteAPicture)
{
    const Json first = storedPicture(jpegBytes(50));
    const std::string shared = first["xfile"];
    const std::string own = upload(ls.admin, jpegBytes(51));
    const std::int64_t twin = ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), oneSlot(own, 2)}});
    ASSERT_GT(twin, 0);
    const std::string twinList = Json::array({{{"picname", shared}, {"pictitle", "发票"}, {"picindex", 1}},
                                              {{"picname", own}, {"pictitle", "发票"}, {"picindex", 2}}})
                                     .dump();
    // The twin's list is made to name the first entry's picture too, written straight into its
    // row.
    ls.database().prepare("UPDATE journal SET jpicjson = ?1 WHERE id = ?2").bind(1, twinList).bind(2, twin).run();

    // The twin may still see the shared picture but gets no values to replace or delete it. It
    // does get a delete value for its own picture, and that value is refused on the shared path.
    const Json items = files(QString::fromStdString(twinList))["data"]["items"];
    EXPECT_EQ(items[1]["xfile"], shared);
    EXPECT_NE(items[1]["xget"], "");
    EXPECT_EQ(items[1]["xput"], "");
    EXPECT_EQ(items[1]["xdel"], "");
    EXPECT_EQ(items[2]["xfile"], own);
    EXPECT_NE(items[2]["xdel"], "");
    EXPECT_EQ(ls.service.send("DELETE", QStringLiteral("/pic/") + QString::fromStdString(shared), {},
                              auth(items[2], "xdel")).status, 403);
    EXPECT_TRUE(stored(shared));
    // The holding entry's own item still carries a delete value for the shared picture.
    EXPECT_NE(first["xdel"], "");

    // The uploader's fresh values no longer act on the picture an entry took.
    const Json fresh = files(QStringLiteral("[]"))["data"]["items"][0]["xnew"];
    ASSERT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(52), auth(fresh, "xput")).status, 200);
    ASSERT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"), oneSlot(fresh["xfile"], 0)}}), 0);
    EXPECT_EQ(ls.service.send("DELETE", path(fresh), {}, auth(fresh, "xdel")).status, 403);
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(53), auth(fresh, "xput")).status, 403);
    EXPECT_TRUE(stored(fresh["xfile"]));
    const Json held = files(oneSlot(fresh["xfile"], 0))["data"]["items"][0];
    EXPECT_EQ(ls.service.send("GET", path(held), {}, auth(held, "xget")).body, jpegBytes(52));
}

// A path an entry held is never a fresh upload again: after the held
// picture was deleted, the uploader's earlier value for the path (a path
// without a picture) stores nothing, and the entry's saves go on.
TEST_F(ServicePictures, AnUploadValueCannotReviveAPathAnEntryHeld)
{
    // A sub-user uploads to a fresh path and its entry takes it. The administrator then deletes
    // the picture through the values of its list.
    const QString clerk = ls.addSubUser(QStringLiteral("clerk001"), QStringLiteral("0,1,2"));
    const Json fresh = files(QStringLiteral("[]"), clerk)["data"]["items"][0]["xnew"];
    ASSERT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(60), auth(fresh, "xput")).status, 200);
    const std::int64_t entry = ls.addEntry(clerk, {{QStringLiteral("jpicjson"), oneSlot(fresh["xfile"])}});
    ASSERT_GT(entry, 0);
    const Json held = files(oneSlot(fresh["xfile"]))["data"]["items"][1];
    ASSERT_EQ(ls.service.send("DELETE", path(held), {}, auth(held, "xdel")).status, 200);
    ASSERT_FALSE(stored(fresh["xfile"]));

    // The path now has no picture, but the earlier fresh put value still stores nothing there.
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(61), auth(fresh, "xput")).status, 403);
    EXPECT_FALSE(stored(fresh["xfile"]));
    // Also once the entry has let the path go.
    for (const QString &token : {clerk, ls.admin}) {
        const Json saved = ls.call(token, QStringLiteral("wjzblist.jzbupdate"),
                                   LedgerService::entryFields({{QStringLiteral("id"), QString::number(entry)},
                                                               {QStringLiteral("jpicjson"), oneSlot(fresh["xfile"])}}));
        EXPECT_TRUE(succeeded(saved)) << saved.dump();
    }
    EXPECT_EQ(ls.service.send("PUT", path(fresh), jpegBytes(62), auth(fresh, "xput")).status, 403);
    // A fresh path of a later list still takes an upload and the entry.
    const Json next = files(QStringLiteral("[]"), clerk)["data"]["items"][1]["xnew"];
    ASSERT_EQ(ls.service.send("PUT", path(next), jpegBytes(63), auth(next, "xput")).status, 200);
    const Json taken = ls.call(clerk, QStringLiteral("wjzblist.jzbupdate"),
                               LedgerService::entryFields({{QStringLiteral("id"), QString::number(entry)},
                                                           {QStringLiteral("jpicjson"), oneSlot(next["xfile"])}}));
    EXPECT_TRUE(succeeded(taken)) << taken.dump();
    EXPECT_TRUE(stored(next["xfile"]));
}

// Every record's file is there with the record's size, and every file in
// the picture folders is named by a record.
::testing::AssertionResult recordsAndFilesAgree(const LedgerService &ls)
{
    // Compares both ways. Each pictures row's stored path, relative to the data folder, must exist
    // with the row's byte count. Each file under pics, hidden ones included, must be named by a
    // row. The first mismatch found is returned as the failure.
    const QDir data(ls.service.dataDir());
    QStringList named;
    auto db = ls.database();
    auto st = db.prepare("SELECT stored, bytes FROM pictures");
    while (st.step()) {
        const QString stored = QString::fromStdString(st.textAt(0));
        const QFileInfo file(data.filePath(stored));
        if (!file.exists() || file.size() != st.intAt(1))
            return ::testing::AssertionFailure()
                << "the record of " << st.intAt(1) << " bytes in " << stored.toStdString() << " has "
                << (file.exists() ? file.size() : -1);
        named << stored;
    }
    for (QDirIterator it(data.filePath(QStringLiteral("pics")), QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString file = data.relativeFilePath(it.next());
        if (!named.contains(file))
            return ::testing::AssertionFailure() << "no record names " << file.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The service killed at each step of a picture's change: after the
// restart, and after the next collection, records and files agree.
TEST_F(ServicePictures, ACrashAtAnyStepOfAPicturesChangeLeavesRecordsAndFilesTogether)
{
    // A two-slot list with a path for each slot filled in by arg.
    const QString list2 = QStringLiteral("[{\"picname\":\"%1\",\"pictitle\":\"a\",\"picindex\":0},"
                                         "{\"picname\":\"%2\",\"pictitle\":\"b\",\"picindex\":1}]");
    ls.addBook(QStringLiteral("b2"), {});
    std::string xfile;
    std::int64_t entry = 0;
    // holdOne stores a picture held by a new entry and keeps its path in xfile.
    auto holdOne = [&] { xfile = storedPicture(jpegBytes(400, 'a'))["xfile"]; };
    // entryWithTwo uploads two fresh pictures and saves one entry in the given book naming both,
    // keeping the entry's id.
    auto entryWithTwo = [&](const QString &book) {
        const QString a = QString::fromStdString(upload(ls.admin, jpegBytes(410)));
        const QString b = QString::fromStdString(upload(ls.admin, jpegBytes(420)));
        entry = ls.addEntry(ls.admin, {{QStringLiteral("fjzb"), book}, {QStringLiteral("jpicjson"), list2.arg(a, b)}});
        ASSERT_GT(entry, 0);
    };
    // A request the service does not live to answer.
    auto crashingCall = [&](const QString &method, QStringList fields) {
        fields << QStringLiteral("s=") + method << QStringLiteral("token=") + ls.admin << QStringLiteral("t=") + nowT();
        ls.service.post(fields);
    };
    auto putNew = [&] {
        const Json item = files(QStringLiteral("[]"))["data"]["items"][0]["xnew"];
        ls.service.send("PUT", path(item), jpegBytes(300), auth(item, "xput"));
    };
    auto replace = [&] {
        const Json item = files(oneSlot(xfile))["data"]["items"][1];
        ls.service.send("PUT", path(item), jpegBytes(900, 'b'), auth(item, "xput"));
    };
    auto remove = [&] {
        const Json item = files(oneSlot(xfile))["data"]["items"][1];
        ls.service.send("DELETE", path(item), {}, auth(item, "xdel"));
    };
    // Each case names the step the service stops at (set through VEMO_CRASH_AT), what to set up
    // beforehand, the call that reaches the step, and how many files the restart must find with no
    // record. A new picture stopped before its record leaves its file (1); stopped after the
    // commit it is named (0). A replaced picture leaves either the new or the old file (1), and a
    // deleted entry of two pictures leaves both (2).
    const struct {
        const char *what;
        const char *step;
        std::function<void()> prepare, act;
        int leftOver; // files the restart finds without a record
    } cases[] = {
        {"a new picture before its record", "picture-written", [] {}, putNew, 1},
        {"a new picture after its record", "picture-committed", [] {}, putNew, 0},
        {"a replaced picture before its record", "picture-written", holdOne, replace, 1},
        {"a replaced picture after its record", "picture-committed", holdOne, replace, 1},
        {"a deleted picture", "pictures-released", holdOne, remove, 1},
        {"an entry saved without its picture", "pictures-released", holdOne,
         [&] {
             auto db = ls.database();
             auto id = db.prepare("SELECT held_id FROM pictures WHERE xfile = ?1");
             id.bind(1, xfile);
             ASSERT_TRUE(id.step());
             crashingCall(QStringLiteral("wjzblist.jzbupdate"),
                          LedgerService::entryFields({{QStringLiteral("id"), QString::number(id.intAt(0))}}));
         },
         1},
        {"a deleted entry", "pictures-released", [&] { entryWithTwo(QStringLiteral("sys")); },
         [&] { crashingCall(QStringLiteral("Wjzblist.jzbdelete"), {QStringLiteral("id=") + QString::number(entry)}); },
         2},
        {"a deleted book", "pictures-released", [&] { entryWithTwo(QStringLiteral("b2")); },
         [&] {
             auto db = ls.database();
             auto book = db.prepare("SELECT id FROM books WHERE jzbnum = 'b2'");
             ASSERT_TRUE(book.step());
             crashingCall(QStringLiteral("Wusernum.delete"), {QStringLiteral("id=") + QString::number(book.intAt(0))});
         },
         2},
    };
    // A file name of the stored shape in the administrator's folder, planted after the restart to
    // see the collection remove it.
    const QString stray =
        QStringLiteral("/pics/%1/00112233445566778899aabbccddeeff.0123456789abcdef").arg(ls.adminId());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Records and files agree before each case, so a mismatch afterwards comes from that case
        // alone.
        ASSERT_TRUE(recordsAndFilesAgree(ls));
        ASSERT_TRUE(ls.service.restart({QStringLiteral("VEMO_CRASH_AT=") + QString::fromUtf8(c.step)}));
        c.act();
        ASSERT_TRUE(ls.service.waitForEnd()) << "the service did not stop at " << c.step;
        // Checked while the service stands still: after the restart, and
        // after a collection (one every second) took a planted stray file.
        const qsizetype seen = ls.service.lastOutput().size();
        ASSERT_TRUE(ls.service.restart());
        const QString log = ls.service.lastOutput().mid(seen);
        // The restart reports files no record names exactly when the case leaves some, and then
        // with their count.
        EXPECT_EQ(log.contains(QStringLiteral("picture files that no record names")), c.leftOver > 0)
            << log.toStdString();
        if (c.leftOver > 0) {
            EXPECT_TRUE(log.contains(QStringLiteral("removed %1 picture files").arg(c.leftOver))) << log.toStdString();
        }
        EXPECT_TRUE(recordsAndFilesAgree(ls));
        // Restarted with a picture age of 4 for the collection; the planted stray file must be
        // gone within 15 s.
        ASSERT_TRUE(ls.service.restart({}, {QStringLiteral("--picture-max-age"), QStringLiteral("4")}));
        QFile planted(ls.service.dataDir() + stray);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(jpegBytes(10));
        planted.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !planted.exists(); }, 15000));
        // The service is stopped before the final comparison, so no collection runs while it
        // reads, then started plainly for the next case.
        ls.service.stop();
        EXPECT_TRUE(recordsAndFilesAgree(ls));
        ASSERT_TRUE(ls.service.restart());
    }
}

// Fresh uploads no entry takes are collected after the age the service is
// given; held pictures stay whatever their age.
TEST(ServicePictureCollection, FreshUploadsNoEntryTakesAreCollected)
{
    // With an age of 1, the upload no entry took is removed within 15 s, and the picture table is
    // left holding only the taken path.
    LedgerService ls({QStringLiteral("--picture-max-age"), QStringLiteral("1")});
    ASSERT_TRUE(ls.ok());
    auto put = [&](int size) {
        const Json item = ls.call(ls.admin, QStringLiteral("Wcos.getfiles"), {QStringLiteral("filesname=[]")})["data"]["items"][0]["xnew"];
        const QString where = QStringLiteral("/pic/") + QString::fromStdString(item["xfile"].get<std::string>());
        EXPECT_EQ(ls.service.send("PUT", where, jpegBytes(size), QByteArray::fromStdString(item["xput"].get<std::string>())).status, 200);
        return item["xfile"].get<std::string>();
    };
    const std::string taken = put(20);
    const std::string left = put(21);
    ASSERT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jpicjson"),
                                      QString::fromStdString(Json::array({{{"picname", taken}, {"pictitle", "t"}, {"picindex", 0}}}).dump())}}),
              0);
    auto file = [&](const std::string &xfile) { return ls.service.pictureFile(QString::fromStdString(xfile)); };
    ASSERT_FALSE(file(left).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return file(left).isEmpty(); }, 15000));
    EXPECT_FALSE(file(taken).isEmpty());
    auto db = ls.database();
    auto rows = db.prepare("SELECT group_concat(xfile) FROM pictures");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.textAt(0), taken);
}

// A write the file system refuses (here: over the file size limit) answers
// 500, leaves no file of its own and keeps the picture stored before.
TEST(ServicePictureWrites, AFailedWriteRemovesItsNewFile)
{
    QTemporaryDir dir;
    // An in-process service over a temporary folder, with 10,000 hash iterations. The login
    // creates one session, whose user id and session id sign the values below.
    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    vemo::service::Service service(dir.path().toStdString(), config);
    std::string why;
    ASSERT_TRUE(service.createAdmin("boss01", "secret-99", &why)) << why;
    ASSERT_FALSE(loginInProcess(service, QStringLiteral("boss01"), QStringLiteral("secret-99")).isEmpty());
    auto user = service.database().prepare("SELECT user_id, id FROM sessions");
    ASSERT_TRUE(user.step());
    const std::string account = std::to_string(user.intAt(0));
    // A path of the stored shape in the user's own folder, with values expiring 600 s from now.
    const std::string xfile = account + "/0123456789abcdef0123456789abcdef";
    const std::int64_t expiry = vemo::service::nowSeconds() + 600;
    const vemo::service::Service::PictureGrant grant{user.intAt(0), user.intAt(1), 0};
    const std::string put = service.pictureAuthorization("put", xfile, expiry, grant);
    const std::string before = jpegBytes(1000).toStdString();
    ASSERT_EQ(service.handlePicture("PUT", "/pic/" + xfile, put, before).status, 200);
    const QDir folder(dir.path() + QStringLiteral("/pics/") + QString::fromStdString(account));
    const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(filesBefore.size(), 1);

    // Lowers the file size limit to 4096 bytes so the 100,000-byte write fails. SIGXFSZ is ignored
    // so the failure comes back as an error instead of ending the process, and both are restored
    // right after the call.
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
    // The failed write leaves the folder as it was, and a get still returns the 1,000 bytes stored
    // before.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), filesBefore);
    const std::string get = service.pictureAuthorization("get", xfile, expiry, grant);
    const auto got = service.handlePicture("GET", "/pic/" + xfile, get, {});
    ASSERT_TRUE(got.file);
    EXPECT_EQ(got.file->head(got.file->size()), before);
}

} // namespace

namespace {

// Files that no record names (left by a service killed between a file and
// its record, or temporary files of older versions) are removed at start
// and by the collection, whatever their age; the file of a write going on
// stays.
TEST(ServicePictureWrites, FilesNoRecordNamesAreRemovedAtStartAndByTheCollectionButNotAWritesOwn)
{
    QTemporaryDir dir;
    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    std::string account, xfile, put, get;
    vemo::service::Service::PictureGrant grant;
    std::unique_ptr<vemo::service::Service> service;
    // Values are signed with a key of the running service.
    auto start = [&] {
        service = std::make_unique<vemo::service::Service>(dir.path().toStdString(), config);
        const std::int64_t expiry = vemo::service::nowSeconds() + 600;
        put = service->pictureAuthorization("put", xfile, expiry, grant);
        get = service->pictureAuthorization("get", xfile, expiry, grant);
    };
    start();
    std::string why;
    ASSERT_TRUE(service->createAdmin("boss01", "secret-99", &why)) << why;
    ASSERT_FALSE(loginInProcess(*service, QStringLiteral("boss01"), QStringLiteral("secret-99")).isEmpty());
    {
        auto user = service->database().prepare("SELECT user_id, id FROM sessions");
        ASSERT_TRUE(user.step());
        account = std::to_string(user.intAt(0));
        xfile = account + "/0123456789abcdef0123456789abcdef";
        grant = {user.intAt(0), user.intAt(1), 0};
    }
    // The first service is stopped and a second started, so the values used from here on are
    // signed by the running service.
    service.reset();
    start();
    ASSERT_EQ(service->handlePicture("PUT", "/pic/" + xfile, put, jpegBytes(40).toStdString()).status, 200);
    const QString folder = dir.path() + QStringLiteral("/pics/") + QString::fromStdString(account);
    auto names = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    const QStringList stored = names();
    ASSERT_EQ(stored.size(), 1);
    auto plant = [&](const QString &name) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpegBytes(10));
    };

    // Three files of no record are planted while no service runs: one with the stored name shape,
    // a ".part-" temporary file and one with a second hex part. The next start removes all three
    // and leaves only the stored picture.
    service.reset();
    for (const char *name : {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef.part-a1B2c3",
                             "fedcba9876543210fedcba9876543210.0011223344556677"})
        plant(QString::fromUtf8(name));
    start();
    EXPECT_EQ(names(), stored);

    // While running: a write waits for the database with its file written;
    // the collection removes a stray file and leaves the write's.
    plant(QStringLiteral("fedcba9876543210fedcba9876543210"));
    // A separate connection holds the write lock, so the writer's put writes its new file and then
    // waits for the database.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(vemo::service::Service::databaseFile(dir.path().toStdString()).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    int status = 0;
    std::thread writer(
        [&] { status = service->handlePicture("PUT", "/pic/" + xfile, put, jpegBytes(50).toStdString()).status; });
    // Three files while the write waits: the stored picture, the newly planted file and the
    // write's own new file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return names().size() == 3; }, 10000)) << names().join(u' ').toStdString();
    // The sweep removes only the planted file, leaving the stored picture and the waiting write's
    // file.
    EXPECT_EQ(service->removeUnnamedPictureFiles(), 1);
    const QStringList during = names();
    // Closing the holder frees the lock, so the write commits and answers 200.
    sqlite3_close_v2(holder);
    writer.join();
    EXPECT_EQ(status, 200);
    ASSERT_EQ(during.size(), 2);
    EXPECT_TRUE(during.contains(stored[0]));
    // The replaced file went after the commit; the new one is the picture.
    const QStringList after = names();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after, stored);
    EXPECT_TRUE(during.contains(after[0]));
    const auto got = service->handlePicture("GET", "/pic/" + xfile, get, {});
    ASSERT_TRUE(got.file);
    EXPECT_EQ(QByteArray::fromStdString(got.file->head(got.file->size())), jpegBytes(50));
    // A collection now finds nothing to remove and leaves the folder as it was.
    EXPECT_EQ(service->collectPictures(), 0);
    EXPECT_EQ(names(), after);
}

} // namespace
