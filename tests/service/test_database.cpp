#include "database.h"
#include "service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using vemo::service::Database;
using vemo::service::DatabaseError;

namespace {

std::string fileIn(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("db.sqlite")).toStdString();
}

TEST(ServiceDatabase, NewFileGetsTheCurrentSchemaAndKeepsDataOnReopen)
{
    QTemporaryDir dir;
    {
        Database db(fileIn(dir));
        EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
        db.prepare("INSERT INTO users (suser, pwhash, created) VALUES ('keeper1', 'h', 'now')").run();
    }
    Database again(fileIn(dir));
    EXPECT_EQ(again.schemaVersion(), Database::kSchemaVersion);
    auto st = again.prepare("SELECT count(*) FROM users WHERE suser = 'KEEPER1'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.intAt(0), 1);
    auto mode = again.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.textAt(0), "wal");
}

TEST(ServiceDatabase, FileOfANewerSchemaIsRefused)
{
    QTemporaryDir dir;
    {
        Database db(fileIn(dir));
        db.prepare("PRAGMA user_version = 99").run();
    }
    EXPECT_THROW(Database db(fileIn(dir)), DatabaseError);
}

TEST(ServiceDatabase, RemovingAnAdministratorRemovesItsRecords)
{
    QTemporaryDir dir;
    Database db(fileIn(dir));
    db.prepare("INSERT INTO users (id, suser, pwhash, created) VALUES (1, 'boss01', 'h', 'now')").run();
    db.prepare("INSERT INTO users (id, suser, pwhash, parent_id, created) VALUES (2, 'clerk01', 'h', 1, 'now')").run();
    db.prepare("INSERT INTO sessions (token_hash, user_id, created) VALUES ('t2', 2, 0)").run();
    db.prepare("INSERT INTO books (id, owner_id, jzbnum, jzbname) VALUES (7, 1, 'b7', '二号账套')").run();
    db.prepare("INSERT INTO book_members (book_id, user_id) VALUES (7, 2)").run();
    db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
               "VALUES (1, 'sys', 'sr', '2025-01-02', 1250, 'clerk01', 'now')").run();
    db.prepare("DELETE FROM users WHERE id = 1").run();
    for (const char *table : {"users", "sessions", "books", "book_members", "journal"}) {
        SCOPED_TRACE(table);
        auto st = db.prepare((std::string("SELECT count(*) FROM ") + table).c_str());
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.intAt(0), 0);
    }
}

TEST(ServiceDatabase, KindsOfEntriesAreChecked)
{
    QTemporaryDir dir;
    Database db(fileIn(dir));
    db.prepare("INSERT INTO users (id, suser, pwhash, created) VALUES (1, 'boss01', 'h', 'now')").run();
    EXPECT_THROW(db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
                            "VALUES (1, 'sys', 'xx', '2025-01-02', 1, 'boss01', 'now')")
                     .run(),
                 DatabaseError);
    EXPECT_THROW(db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
                            "VALUES (5, 'sys', 'sr', '2025-01-02', 1, 'boss01', 'now')")
                     .run(),
                 DatabaseError);
}

TEST(ServiceDatabase, VersionOneFileKeepsItsEntriesAndGetsTheCoveringBookIndex)
{
    QTemporaryDir dir;
    {
        Database db(fileIn(dir));
        // The book index as version 1 made it.
        db.prepare("DROP INDEX journal_by_book").run();
        db.prepare("CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate)").run();
        db.prepare("PRAGMA user_version = 1").run();
        db.prepare("INSERT INTO users (id, suser, pwhash, created) VALUES (1, 'boss01', 'h', 'now')").run();
        db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
                   "VALUES (1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', 'now')").run();
    }
    Database db(fileIn(dir));
    EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
    auto rows = db.prepare("SELECT jmoney FROM journal");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.intAt(0), 1250);
    std::string columns;
    auto info = db.prepare("PRAGMA index_info(journal_by_book)");
    while (info.step())
        columns += info.textAt(2) + ",";
    EXPECT_EQ(columns, "owner_id,jzbnum,fs2z,jdate,id,jmoney,jid,jleixing,jbank,jcom,jxiangmu,jmark,jother1,jother2,fname,");
    // Sums over a date range with a keyword and a condition, and a page in
    // date order, need no table row and no sort.
    const char *queries[] = {
        "SELECT count(*), sum(jmoney) FROM journal WHERE owner_id = 1 AND jzbnum = 'sys' AND fs2z = 'sr' "
        "AND jdate >= '2025-01-01' AND jdate <= '2025-12-31' AND (instr(jcom, 'a') > 0 OR instr(fname, 'a') > 0) "
        "AND jmark <> 'b' AND jmoney > 100",
        "SELECT id FROM journal WHERE owner_id = 1 AND jzbnum = 'sys' AND fs2z = 'sr' "
        "AND jdate >= '2025-01-01' ORDER BY jdate DESC, id DESC LIMIT 20",
    };
    for (const char *q : queries) {
        SCOPED_TRACE(q);
        auto plan = db.prepare((std::string("EXPLAIN QUERY PLAN ") + q).c_str());
        std::string text;
        while (plan.step())
            text += plan.textAt(3) + ";";
        EXPECT_NE(text.find("COVERING INDEX journal_by_book"), std::string::npos) << text;
        EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
    }
}

} // namespace
