/*
 * Exercises the service's account-book methods for an admin with three sub-users: insert, update,
 * list and delete, and the refusals of each. ServiceBooks gives every test a logged-in admin
 * token. ServiceBookDeletion adds helpers that open their own connection to the service's database
 * file, to seed rows by book number and count them. Deletion is checked twice. Once, the service's
 * background steps run and the test polls until the book's rows and picture files are gone. Once,
 * across a restart: the first service has chores off so the rows stay, and the second one finishes
 * them.
 */
#include "accounttest.h"

#include "database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace vemo::test;

namespace {

class ServiceBooks : public AccountService {
protected:
    // Runs the base setup first so the service is up before the sign-up. Each clerk gets the same
    // password and the last argument "0". A failed assertion ends the fixture, so no test runs
    // without all three clerks.
    void SetUp() override
    {
        AccountService::SetUp();
        admin = signUpAndLogin(QStringLiteral("boss01"), QStringLiteral("secret1"), QStringLiteral("boss@example.com"));
        ASSERT_FALSE(admin.isEmpty());
        for (const char *name : {"clerk01", "clerk02", "clerk03"})
            ASSERT_TRUE(succeeded(addSubUser(admin, QString::fromUtf8(name), QStringLiteral("pass01"), QStringLiteral("0"))));
    }

    // Token of boss01, the owner every test acts as unless it signs up another account.
    QString admin;
};

TEST_F(ServiceBooks, InsertUpdateAndListCarryTheMemberLists)
{
    // The member list mixes case and holds an empty entry and a duplicate. The reply below expects
    // it lower-cased, with blanks and repeats dropped, in first-seen order, with a trailing comma.
    const Json add = insertBook(admin, QStringLiteral("门店账"), QStringLiteral("CLERK02,clerk01,,clerk02,"));
    ASSERT_TRUE(succeeded(add)) << add.dump();
    const Json &d = add["data"];
    EXPECT_EQ(d["xstatus"], "add");
    EXPECT_EQ(d["jzbname"], "门店账");
    EXPECT_EQ(d["jzbother"], "备注");
    EXPECT_EQ(d["jzbuser"], "clerk02,clerk01,") << "stored names, in order, each once";
    // The service makes the number. The deletion tests seed the main book as "sys", so a new book
    // must get a different one.
    const std::string number = d["jzbnum"].get<std::string>();
    EXPECT_FALSE(number.empty());
    EXPECT_NE(number, "sys");

    // A second book with the same name is accepted, which shows that names need not be unique
    // while numbers must be.
    const Json second = insertBook(admin, QStringLiteral("门店账"), QString());
    ASSERT_TRUE(succeeded(second));
    EXPECT_NE(second["data"]["jzbnum"], number) << "every book has its own number";
    EXPECT_EQ(second["data"]["jzbuser"], "");

    const QString id = QString::fromStdString(d["id"].get<std::string>());
    // Update finds the book by row id. A name with spaces around it is stored untouched, an empty
    // remark clears the old one, and the member list is replaced rather than merged.
    const Json edit = call(admin, {QStringLiteral("s=Wusernum.update"), QStringLiteral("id=") + id,
                                   QStringLiteral("jzbname= 分店 "), QStringLiteral("jzbother="),
                                   QStringLiteral("jzbuser=clerk03,")});
    ASSERT_TRUE(succeeded(edit)) << edit.dump();
    EXPECT_EQ(edit["data"]["xstatus"], "edit");
    EXPECT_EQ(edit["data"]["jzbname"], " 分店 ") << "kept as typed";
    EXPECT_EQ(edit["data"]["jzbuser"], "clerk03,");

    // Only the two added books are listed, not the main one. The first keeps first place with its
    // update applied and sort value 0.
    const Json list = books(admin);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], d["id"]);
    EXPECT_EQ(list[0]["jzbnum"], number);
    EXPECT_EQ(list[0]["jzbname"], " 分店 ");
    EXPECT_EQ(list[0]["jzbother"], "");
    EXPECT_EQ(list[0]["jzbuser"], "clerk03,");
    EXPECT_EQ(list[0]["jzbsort"], 0);
}

TEST_F(ServiceBooks, RefusalsChangeNothing)
{
    // A second account with its own sub-user and book supplies a member name and a book id that
    // boss01 must not be able to use.
    const QString other = signUpAndLogin(QStringLiteral("boss02"), QStringLiteral("secret2"),
                                         QStringLiteral("b2@example.com"));
    ASSERT_TRUE(succeeded(addSubUser(other, QStringLiteral("theirs1"), QStringLiteral("pass02"), QStringLiteral("0"))));
    const Json theirs = insertBook(other, QStringLiteral("他们的"), QString());
    const QString theirId = QString::fromStdString(theirs["data"]["id"].get<std::string>());
    const Json mine = insertBook(admin, QStringLiteral("我的"), QStringLiteral("clerk01,"));
    const QString myId = QString::fromStdString(mine["data"]["id"].get<std::string>());

    // Sends an update as boss01 with an empty remark; the id may belong to any account.
    auto update = [&](const QString &id, const QString &name, const QString &members) {
        return call(admin, {QStringLiteral("s=Wusernum.update"), QStringLiteral("id=") + id,
                            QStringLiteral("jzbname=") + name, QStringLiteral("jzbother="),
                            QStringLiteral("jzbuser=") + members});
    };
    // Deletes by row id as boss01. Id "0" is the main book, which the cases below expect refused
    // with 403.
    auto remove = [&](const QString &id) {
        return call(admin, {QStringLiteral("s=Wusernum.delete"), QStringLiteral("id=") + id});
    };
    // Each reply is fetched while the array is built, in declaration order, so all eight requests
    // run before any check. The code and message sit in the reply's data part. Both the other
    // account's sub-user and boss01 himself count as "not your sub-user".
    const struct {
        Json reply;
        int code;
        const char *msg;
    } cases[] = {
        {insertBook(admin, QStringLiteral("  "), QString()), 400, "请填写完整再保存"},
        {insertBook(admin, QStringLiteral("x"), QStringLiteral("theirs1,")), 400, "账套成员【theirs1】不是你的子用户！"},
        {insertBook(admin, QStringLiteral("x"), QStringLiteral("boss01,")), 400, "账套成员【boss01】不是你的子用户！"},
        {update(QStringLiteral("0"), QStringLiteral("x"), QString()), 403, "系统主账套，不能修改。"},
        {update(theirId, QStringLiteral("x"), QString()), 404, "该账套不存在！"},
        {update(myId, QStringLiteral("x"), QStringLiteral("clerk01,nobody9,")), 400, "账套成员【nobody9】不是你的子用户！"},
        {remove(QStringLiteral("0")), 403, "系统主账套，不能删除。"},
        {remove(theirId), 404, "该账套不存在！"},
    };
    // The trace carries the expected message, so a failure tells which case broke.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        EXPECT_EQ(c.reply["data"]["code"], c.code) << c.reply.dump();
        EXPECT_EQ(c.reply["data"]["msg"], c.msg);
    }
    // After every refusal, boss01 still has just the one book, with its name and members as
    // inserted. The other account still has its own book.
    const Json list = books(admin);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["jzbname"], "我的");
    EXPECT_EQ(list[0]["jzbuser"], "clerk01,");
    EXPECT_EQ(books(other).size(), 1u);
}

// Rows of every kind in two books of the account and in another account,
// written straight into the service's database.
class ServiceBookDeletion : public ServiceBooks {
protected:
    // Opens a fresh connection on every call, so each count sees what the service has committed.
    // Returns the rows of the table that carry the book number. The table name is pasted into the
    // SQL, so callers pass only fixed names.
    std::int64_t count(const char *table, const std::string &book)
    {
        vemo::service::Database db(vemo::service::Service::databaseFile(service.dataDir().toStdString()));
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " WHERE jzbnum = ?1";
        vemo::service::Statement st = db.prepare(sql.c_str());
        st.bind(1, book);
        st.step();
        return st.intAt(0);
    }

    // Counts picture rows of every book and account together, so its totals include the kept
    // book's and the main book's pictures.
    std::int64_t pictures()
    {
        vemo::service::Database db(vemo::service::Service::databaseFile(service.dataDir().toStdString()));
        vemo::service::Statement st = db.prepare("SELECT COUNT(*) FROM pictures");
        st.step();
        return st.intAt(0);
    }

    // Writes one row of each kind for the book, under boss01's user id: a journal entry whose
    // picture list names pic/<tag>.jpg, a receivable "Y<tag>", a lookup value named by the tag,
    // and a picture row held by that entry and pointing to the stored file <tag>.bin. The file is
    // written into the data folder with 3 bytes, matching the row's size, so the test can see
    // deletion remove it.
    void fill(const std::string &book, const std::string &tag)
    {
        vemo::service::Database db(vemo::service::Service::databaseFile(service.dataDir().toStdString()));
        vemo::service::Statement owner = db.prepare("SELECT id FROM users WHERE suser = 'boss01'");
        owner.step();
        const std::int64_t id = owner.intAt(0);
        const std::string pic = "pic/" + tag + ".jpg";
        const std::string pics = R"([{"picname":")" + pic + R"(","pictitle":"t","picindex":0}])";
        db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, jpicjson, fuser, created) "
                   "VALUES (?1, ?2, 'sr', '2025-01-01', 100, ?3, 'boss01', 'now')")
            .bind(1, id).bind(2, book).bind(3, pics).run();
        // Read right after the journal insert and before any other insert on this connection, so
        // it is that entry's id, used as the picture's held_id.
        const std::int64_t entry = db.lastInsertId();
        db.prepare("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, ypicjson, fuser, created) "
                   "VALUES (?1, ?2, 'sr', ?3, '2025-01-01', '2025-02-01', 100, '[]', 'boss01', 'now')")
            .bind(1, id).bind(2, book).bind(3, "Y" + tag).run();
        db.prepare("INSERT INTO fenlei (owner_id, jzbnum, ftype, fname, fuser) VALUES (?1, ?2, 'srleixing', ?3, 'boss01')")
            .bind(1, id).bind(2, book).bind(3, tag).run();
        db.prepare("INSERT INTO pictures (owner_id, xfile, stored, bytes, created, held_kind, held_id, jzbnum) "
                   "VALUES (?1, ?2, ?3, 3, 'now', 'journal', ?4, ?5)")
            .bind(1, id).bind(2, pic).bind(3, tag + ".bin").bind(4, entry).bind(5, book).run();
        QFile f(service.dataDir() + QStringLiteral("/") + QString::fromStdString(tag) + QStringLiteral(".bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    }
};

TEST_F(ServiceBookDeletion, DeletedBookTakesItsRecordsAndLeavesTheOthers)
{
    const Json gone = insertBook(admin, QStringLiteral("旧账"), QStringLiteral("clerk01,"));
    const Json kept = insertBook(admin, QStringLiteral("新账"), QStringLiteral("clerk01,"));
    const std::string goneNumber = gone["data"]["jzbnum"].get<std::string>();
    const std::string keptNumber = kept["data"]["jzbnum"].get<std::string>();
    // Three books get one row of each kind, which makes three picture rows before the delete.
    fill(goneNumber, "gone");
    fill(keptNumber, "kept");
    fill("sys", "main");
    ASSERT_EQ(pictures(), 3);

    const Json j = call(admin, {QStringLiteral("s=Wusernum.delete"),
                                QStringLiteral("id=") + QString::fromStdString(gone["data"]["id"].get<std::string>())});
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_EQ(j["data"]["xstatus"], "del");
    // The rows go in steps after the reply.
    for (int wait = 0; wait < 200
         && count("journal", goneNumber) + count("ysyf", goneNumber) + count("fenlei", goneNumber) + pictures() > 5;
         ++wait)
        QThread::msleep(50);
    // The wait above starts from 6: three rows of the gone book plus three pictures. It ends once
    // the sum falls to 5 or below, or after 200 rounds of 50 ms. Each table must then be empty for
    // the gone book and hold exactly one row for the kept and main books.
    for (const char *table : {"journal", "ysyf", "fenlei"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(table, goneNumber), 0);
        EXPECT_EQ(count(table, keptNumber), 1);
        EXPECT_EQ(count(table, "sys"), 1);
    }
    // Only the gone book's picture row and stored file go; kept.bin stays.
    EXPECT_EQ(pictures(), 2);
    EXPECT_FALSE(QFile::exists(service.dataDir() + QStringLiteral("/gone.bin")));
    EXPECT_TRUE(QFile::exists(service.dataDir() + QStringLiteral("/kept.bin")));
    const Json list = books(admin);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["jzbnum"], keptNumber);
}

// A deletion that a restart interrupts: the first run takes the book from
// view and stops before any step, as a crash would; the next run removes
// the rest, and meanwhile the book never shows again.
TEST(BookDeletionAcrossARestart, FinishesAfterItAndTheBookNeverShowsHalfDeleted)
{
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString();
    vemo::service::ServiceConfig config;
    // A low iteration count keeps the logins in this test quick.
    config.pbkdf2Iterations = 10000;
    // With chores off, this first service runs no background steps. The deletion therefore stops
    // after hiding the book, as a crash would leave it.
    config.runChores = false;
    auto service = std::make_unique<vemo::service::Service>(data, config);
    std::string why;
    ASSERT_TRUE(service->createAdmin("boss01", "secret1", &why)) << why;
    // Appends the token and the time field to the request lines and calls the service in process.
    auto ask = [&](const QString &token, QStringList lines) {
        return callInProcess(*service, lines << QStringLiteral("token=") + token << QStringLiteral("t=") + nowT());
    };
    QString token = loginInProcess(*service, QStringLiteral("boss01"), QStringLiteral("secret1"));
    const Json book = ask(token,
                          {QStringLiteral("s=Wusernum.insert"), QStringLiteral("jzbname=旧账"),
                           QStringLiteral("jzbother="), QStringLiteral("jzbuser=")});
    ASSERT_TRUE(succeeded(book)) << book.dump();
    const std::string number = book["data"]["jzbnum"].get<std::string>();
    const QString qnumber = QString::fromStdString(number);

    // Seed rows go through the service's own connection, after the book exists.
    vemo::service::Database &db = service->database();
    std::int64_t id = 0;
    {
        auto owner = db.prepare("SELECT id FROM users WHERE suser = 'boss01'");
        ASSERT_TRUE(owner.step());
        id = owner.intAt(0);
    }
    // More rows than a few steps take, in this book and in the main one.
    for (const std::string &in : {number, std::string("sys")}) {
        // Each book gets 1500 journal rows, whose counterparts cycle through 40 names from i % 40,
        // plus one receivable, one lookup value and three pictures. The same set goes into "sys"
        // so the test can show the main book stays whole.
        for (int i = 0; i < 1500; ++i)
            db.prepare(
                  "INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jleixing, jbank, jmoney, jcom, fuser, created) "
                  "VALUES (?1, ?2, 'sr', '2025-01-02', '销售', '现金', 100, ?3, 'boss01', 'now')")
                .bind(1, id)
                .bind(2, in)
                .bind(3, "单位" + std::to_string(i % 40))
                .run();
        db.prepare("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ycom, ymoney, fuser, created) "
                   "VALUES (?1, ?2, 'sr', 'Y1', '2025-01-02', '2025-01-02', '单位', 100, 'boss01', 'now')")
            .bind(1, id)
            .bind(2, in)
            .run();
        db.prepare(
              "INSERT INTO fenlei (owner_id, jzbnum, ftype, fname, fuser) VALUES (?1, ?2, 'com', '单位', 'boss01')")
            .bind(1, id)
            .bind(2, in)
            .run();
        // Picture p of book B names the stored file "B" + p + ".bin", for example sys0.bin, which
        // is written with 3 bytes. All rows share held_id 1.
        for (int p = 0; p < 3; ++p) {
            const std::string stored = in + std::to_string(p) + ".bin";
            db.prepare("INSERT INTO pictures (owner_id, xfile, stored, bytes, created, held_kind, held_id, jzbnum) "
                       "VALUES (?1, ?2, ?3, 3, 'now', 'journal', 1, ?4)")
                .bind(1, id)
                .bind(2, "pic/" + stored)
                .bind(3, stored)
                .bind(4, in)
                .run();
            QFile f(dir.filePath(QString::fromStdString(stored)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("jpg");
        }
    }
    // Reads through service at each call, so after the restart it counts through the new service's
    // connection.
    auto left = [&](const char *table, const std::string &in) {
        auto st =
            service->database().prepare((std::string("SELECT count(*) FROM ") + table + " WHERE jzbnum = ?1").c_str());
        st.bind(1, in);
        st.step();
        return st.intAt(0);
    };
    // Every table that must hold nothing of the book at the end; the seeded four and four more.
    const char *const tables[] = {"journal",        "ysyf",         "fenlei",         "pictures",
                                  "journal_search", "journal_days", "journal_groups", "book_writes"};
    // The book's list, statistics and lookup values: refused once it is gone.
    auto shows = [&](const QString &t) {
        // Returns "listed" if the book list still has the number. Otherwise it returns the method
        // of the first read of the book that succeeds, or an empty string, so a failure names what
        // still showed.
        const Json listed = ask(t, {QStringLiteral("s=Wusernum.getlist")});
        for (const Json &b : listed["data"]["items"])
            if (b["jzbnum"] == number)
                return std::string("listed");
        const QStringList reads[] = {
            {QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=1"), QStringLiteral("perpage=20"),
             QStringLiteral("fs2z=sr"), QStringLiteral("sdate="), QStringLiteral("edate="),
             QStringLiteral("fjzb=") + qnumber, QStringLiteral("xlike=单位")},
            {QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("xgroup=4"), QStringLiteral("fs2z=0"),
             QStringLiteral("sdate=2025-01-01"), QStringLiteral("edate=2025-12-31"), QStringLiteral("fjzb=") + qnumber},
            {QStringLiteral("s=Wfenlei.getlist"), QStringLiteral("ftype=com"), QStringLiteral("jzb=") + qnumber}};
        for (const QStringList &read : reads)
            if (succeeded(ask(t, read)))
                return read[0].toStdString();
        return std::string();
    };

    // The book must show before the delete, proving the probe can see it.
    ASSERT_EQ(shows(token), "listed");
    const Json gone = ask(token,
                          {QStringLiteral("s=Wusernum.delete"),
                           QStringLiteral("id=") + QString::fromStdString(book["data"]["id"].get<std::string>())});
    ASSERT_TRUE(succeeded(gone)) << gone.dump();
    // The book vanishes at once, though all 1500 journal rows remain because no chore has run.
    EXPECT_EQ(shows(token), "");
    EXPECT_EQ(left("journal", number), 1500) << "the rows are left for later";

    // Resetting destroys the first service before the second opens the same folder. The login is
    // repeated because the token was issued by the first service.
    service.reset();
    config.runChores = true;
    service = std::make_unique<vemo::service::Service>(data, config);
    token = loginInProcess(*service, QStringLiteral("boss01"), QStringLiteral("secret1"));
    std::int64_t remaining = 0;
    // At most 400 rounds of 25 ms. Each round first checks that the half-deleted book never shows,
    // then sums its rows over all eight tables and stops at zero.
    for (int round = 0; round < 400; ++round) {
        ASSERT_EQ(shows(token), "") << "round " << round;
        remaining = 0;
        for (const char *table : tables)
            remaining += left(table, number);
        if (remaining == 0)
            break;
        QThread::msleep(25);
    }
    EXPECT_EQ(remaining, 0);
    // The main book keeps rows in all four seeded tables and all 1500 of its journal entries.
    for (const char *table : {"journal", "ysyf", "fenlei", "pictures"})
        EXPECT_GT(left(table, "sys"), 0) << table;
    EXPECT_EQ(left("journal", "sys"), 1500);
    // The book's three stored files are gone; the main book's three remain.
    for (int p = 0; p < 3; ++p) {
        EXPECT_FALSE(QFile::exists(dir.filePath(qnumber + QString::number(p) + QStringLiteral(".bin"))));
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sys") + QString::number(p) + QStringLiteral(".bin"))));
    }
    // The meta table is expected empty once the deletion has finished.
    auto marks = service->database().prepare("SELECT count(*) FROM meta");
    ASSERT_TRUE(marks.step());
    EXPECT_EQ(marks.intAt(0), 0) << "the deletion's mark goes with its last step";
}

} // namespace
