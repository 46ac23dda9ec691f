/*
 * Tests the service's Database wrapper against real SQLite files in temporary directories. New
 * files must get the current schema, files claiming a newer one are refused, and files written
 * with older schemas are migrated with their rows kept. The older files are built here from
 * kVersion1Tables, olderSchema, version5Schema or a version 7 script from the source tree, written
 * with raw sqlite3 calls through runSql and only then opened with Database. Results are read back
 * either through the wrapper (rowsOf) or raw and read-only (rawRows, tableRows), so baselines do
 * not depend on the code under test. Further tests cover kept journal totals, per-book write
 * numbers, picture holders and copies made during migration, WAL size, and the statement cache's
 * reuse, reset, bound and finalization. Wherever a test compares times stamped by a migration, a
 * MigrationClock must be alive before the Database opens.
 */
#include "clock.h"
#include "database.h"
#include "secrets.h"
#include "service.h"
#include "servicetest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>

using vemo::service::Database;
using vemo::service::DatabaseError;

namespace {

// Each test owns its QTemporaryDir, so the db.sqlite paths of different tests never share a file,
// and the directory is removed when the test ends.
std::string fileIn(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("db.sqlite")).toStdString();
}

// The tables as the first released schema made them.
const char *const kVersion1Tables = R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY, suser TEXT NOT NULL UNIQUE COLLATE NOCASE, sname TEXT NOT NULL DEFAULT '',
    pwhash TEXT NOT NULL, email TEXT NOT NULL DEFAULT '',
    parent_id INTEGER REFERENCES users(id) ON DELETE CASCADE, sauth TEXT NOT NULL DEFAULT 'x',
    qd TEXT NOT NULL DEFAULT '', created TEXT NOT NULL);
CREATE INDEX users_by_parent ON users(parent_id);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created INTEGER NOT NULL);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE books (
    id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum TEXT NOT NULL, jzbname TEXT NOT NULL, jzbother TEXT NOT NULL DEFAULT '',
    jzbsort INTEGER NOT NULL DEFAULT 0, UNIQUE (owner_id, jzbnum));
CREATE TABLE book_members (
    book_id INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, UNIQUE (book_id, user_id));
CREATE TABLE journal (
    id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum TEXT NOT NULL, fs2z TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')), jid TEXT NOT NULL DEFAULT '',
    jdate TEXT NOT NULL, jleixing TEXT NOT NULL DEFAULT '', jbank TEXT NOT NULL DEFAULT '',
    jmoney INTEGER NOT NULL, jcom TEXT NOT NULL DEFAULT '', jxiangmu TEXT NOT NULL DEFAULT '',
    jmark TEXT NOT NULL DEFAULT '', jother1 TEXT NOT NULL DEFAULT '', jother2 TEXT NOT NULL DEFAULT '',
    jpicjson TEXT NOT NULL DEFAULT '[]', jfid TEXT NOT NULL DEFAULT '', fuser TEXT NOT NULL,
    fname TEXT NOT NULL DEFAULT '', created TEXT NOT NULL);
CREATE INDEX journal_by_jfid ON journal(owner_id, jfid);
CREATE TABLE ysyf (
    id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum TEXT NOT NULL, fs2z TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')), yid TEXT NOT NULL,
    ydate TEXT NOT NULL, ylastdate TEXT NOT NULL, yleixing TEXT NOT NULL DEFAULT '', ycom TEXT NOT NULL DEFAULT '',
    ymoney INTEGER NOT NULL, yxiangmu TEXT NOT NULL DEFAULT '', ypeople TEXT NOT NULL DEFAULT '',
    yother1 TEXT NOT NULL DEFAULT '', ypicjson TEXT NOT NULL DEFAULT '[]', fuser TEXT NOT NULL,
    fname TEXT NOT NULL DEFAULT '', created TEXT NOT NULL, UNIQUE (owner_id, @YSYF_UNIQUE@));
CREATE INDEX ysyf_by_book ON ysyf(owner_id, jzbnum, fs2z, ydate);
CREATE TABLE fenlei (
    id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum TEXT NOT NULL, ftype TEXT NOT NULL, fname TEXT NOT NULL, fuser TEXT NOT NULL);
CREATE INDEX fenlei_by_kind ON fenlei(owner_id, jzbnum, ftype);
CREATE TABLE pictures (
    id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    xfile TEXT NOT NULL UNIQUE, stored TEXT NOT NULL, bytes INTEGER NOT NULL, created TEXT NOT NULL);
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// The schema of an older version: version 2 widened the journal's book
// index, version 3 made a receivable's number unique within its book.
std::string olderSchema(int version)
{
    std::string sql = kVersion1Tables;
    const std::string mark = "@YSYF_UNIQUE@";
    // kVersion1Tables holds the mark exactly once, so find always succeeds here. Version 3 and
    // later key the ysyf constraint on (owner_id, jzbnum, yid); older versions key it on
    // (owner_id, yid). For example, olderSchema(2) yields UNIQUE (owner_id, yid), and
    // olderSchema(3) yields UNIQUE (owner_id, jzbnum, yid).
    sql.replace(sql.find(mark), mark.size(), version >= 3 ? "jzbnum, yid" : "yid");
    // From version 2 the journal_by_book index holds every column the date-range sums and pages
    // read, so they can be answered from the index alone. Version 1 gets only the four leading
    // columns, which the migration test below expects to be widened.
    sql += version >= 2 ? "CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate, id, jmoney, jid, "
                          "jleixing, jbank, jcom, jxiangmu, jmark, jother1, jother2, fname);"
                        : "CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate);";
    return sql + "PRAGMA user_version = " + std::to_string(version) + ";";
}

// Two accounts: boss01 (1) with clerk01 (2), boss02 (3) with clerk02 (4).
// Rows of boss01's account made under names that match one of its users,
// a user of the other account, a differently cased name and a name that
// no user carries any more; and one session.
const char *const kOlderRows = R"sql(
INSERT INTO users (id, suser, pwhash, parent_id, created) VALUES
    (1, 'boss01', 'h', NULL, 'now'), (2, 'clerk01', 'h', 1, 'now'),
    (3, 'boss02', 'h', NULL, 'now'), (4, 'clerk02', 'h', 3, 'now');
INSERT INTO sessions (token_hash, user_id, created) VALUES ('t2', 2, 1700000000);
INSERT INTO journal (id, owner_id, jzbnum, fs2z, jdate, jmoney, fuser, fname, created) VALUES
    (11, 1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', '老板', 'now'),
    (12, 1, 'sys', 'zc', '2025-01-03', -300, 'clerk01', '张三', 'now'),
    (13, 1, 'sys', 'sr', '2025-01-04', 400, 'clerk02', '李四', 'now'),
    (14, 1, 'sys', 'sr', '2025-01-05', 500, 'CLERK01', '王五', 'now'),
    (15, 1, 'sys', 'sr', '2025-01-06', 600, 'gone01', '赵六', 'now');
INSERT INTO ysyf (id, owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, fuser, fname, created) VALUES
    (21, 1, 'sys', 'sr', 'Y1', '2025-01-02', '2025-02-01', 10000, 'clerk01', '张三', 'now'),
    (22, 1, 'b2', 'zc', 'Y2', '2025-01-02', '2025-02-01', 20000, 'gone01', '赵六', 'now'),
    (23, 3, 'sys', 'sr', 'Y1', '2025-01-02', '2025-02-01', 30000, 'clerk02', '李四', 'now');
)sql";

// The time of the migrations that tests look at, seconds since the epoch.
constexpr std::int64_t kMigrationTime = 1760000000;

// The service's clock stands at kMigrationTime while one lives.
class MigrationClock {
public:
    // Installing a FixedClock through vemo::setClock lets values stamped during a migration, such
    // as session last_used and picture written times, be compared exactly with kMigrationTime.
    MigrationClock() { vemo::setClock(&m_clock); }
    // Resetting to nullptr keeps the fixed time from leaking into later tests. Declare the object
    // before the Database so the clock is already in place when the open runs its migrations, and
    // so the Database is destroyed first.
    ~MigrationClock() { vemo::setClock(nullptr); }

private:
    vemo::FixedClock m_clock{QDateTime::fromSecsSinceEpoch(kMigrationTime)};
};

// Runs SQL on a file without the service's code.
void runSql(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // An ASSERT in a void helper returns only from this function, not from the calling test, so a
    // failed open lets the test go on and fail at its later checks.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // This is EXPECT rather than ASSERT so that the message is reported and the error text and
    // handle are still freed below.
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Returns the first column of every row, each followed by ';'. An empty result therefore gives the
// empty string and a single count reads like "0;". It reads through Database::prepare, so it sees
// the file as the service does.
std::string rowsOf(Database &db, const char *sql)
{
    auto st = db.prepare(sql);
    std::string out;
    while (st.step())
        out += st.textAt(0) + ";";
    return out;
}

// A fresh file starts at the current schema, keeps a row across closing and reopening, and stays
// in WAL mode.
TEST(ServiceDatabase, NewFileGetsTheCurrentSchemaAndKeepsDataOnReopen)
{
    QTemporaryDir dir;
    {
        // The inner scope closes the first connection before the second opens, so the reopen must
        // find the row in the file itself.
        Database db(fileIn(dir));
        EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
        db.prepare("INSERT INTO users (suser, pwhash, created) VALUES ('keeper1', 'h', 'now')").run();
    }
    Database again(fileIn(dir));
    EXPECT_EQ(again.schemaVersion(), Database::kSchemaVersion);
    // The row was stored as keeper1 and is looked up as KEEPER1. A count of 1 shows the current
    // users table compares suser without regard to case.
    auto st = again.prepare("SELECT count(*) FROM users WHERE suser = 'KEEPER1'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.intAt(0), 1);
    // journal_mode reports the mode in lower case. "wal" shows the open switched the file into
    // write-ahead logging, a mode SQLite keeps in the file across connections.
    auto mode = again.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.textAt(0), "wal");
}

// A file whose user_version is above kSchemaVersion must make the constructor throw DatabaseError
// instead of being opened.
TEST(ServiceDatabase, FileOfANewerSchemaIsRefused)
{
    QTemporaryDir dir;
    {
        Database db(fileIn(dir));
        // The version is raised through the wrapper's own connection, so the schema itself is
        // current and only the number is too high.
        db.prepare("PRAGMA user_version = 99").run();
    }
    EXPECT_THROW(Database db(fileIn(dir)), DatabaseError);
}

// ON DELETE CASCADE acts only when SQLite's foreign keys are on, which they are not by default.
// This test therefore also shows the connection enables them: deleting user 1 must remove its
// clerk through parent_id, then the clerk's session and membership, the book and the journal row.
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
    // SCOPED_TRACE names the table in any failure, since one loop checks all five counts.
    for (const char *table : {"users", "sessions", "books", "book_members", "journal"}) {
        SCOPED_TRACE(table);
        auto st = db.prepare((std::string("SELECT count(*) FROM ") + table).c_str());
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.intAt(0), 0);
    }
}

// Constraint failures must surface from run() as DatabaseError rather than pass silently.
TEST(ServiceDatabase, KindsOfEntriesAreChecked)
{
    QTemporaryDir dir;
    Database db(fileIn(dir));
    db.prepare("INSERT INTO users (id, suser, pwhash, created) VALUES (1, 'boss01', 'h', 'now')").run();
    // 'xx' is outside the CHECK list of fs2z values ('sr', 'zc').
    EXPECT_THROW(db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
                            "VALUES (1, 'sys', 'xx', '2025-01-02', 1, 'boss01', 'now')")
                     .run(),
                 DatabaseError);
    // Owner 5 has no users row, so the foreign key on owner_id fails.
    EXPECT_THROW(db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
                            "VALUES (5, 'sys', 'sr', '2025-01-02', 1, 'boss01', 'now')")
                     .run(),
                 DatabaseError);
}

// Version 1 had the narrow journal_by_book index. After migration the entry is still there, and
// the index must cover the service's date-range queries.
TEST(ServiceDatabase, VersionOneFileKeepsItsEntriesAndGetsTheCoveringBookIndex)
{
    QTemporaryDir dir;
    // The fixture is written raw with one user and one journal entry, so only the open below
    // performs the migration.
    runSql(fileIn(dir), olderSchema(1)
                            + "INSERT INTO users (id, suser, pwhash, created) VALUES (1, 'boss01', 'h', 'now');"
                              "INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
                              "VALUES (1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', 'now');");
    Database db(fileIn(dir));
    EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
    auto rows = db.prepare("SELECT jmoney FROM journal");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.intAt(0), 1250);
    std::string columns;
    // index_info yields one row per indexed column in key order. Its third column, at index 2, is
    // the column name.
    auto info = db.prepare("PRAGMA index_info(journal_by_book)");
    while (info.step())
        columns += info.textAt(2) + ",";
    // These are the same fifteen columns olderSchema gives to versions 2 and up, so a migrated
    // version 1 file ends with the same index as a version 2 file.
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
    // The detail text of every plan row, at column index 3, is joined so one search can cover
    // scans of subqueries too.
    for (const char *q : queries) {
        SCOPED_TRACE(q);
        auto plan = db.prepare((std::string("EXPLAIN QUERY PLAN ") + q).c_str());
        std::string text;
        while (plan.step())
            text += plan.textAt(3) + ";";
        // "COVERING INDEX" means no table row is read. A "TEMP B-TREE" would mean SQLite sorts or
        // groups separately, so its absence shows ORDER BY jdate DESC, id DESC is served by
        // walking the index backwards.
        EXPECT_NE(text.find("COVERING INDEX journal_by_book"), std::string::npos) << text;
        EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
    }
}

TEST(ServiceDatabase, OlderFilesKeepTheirRowsAndGetTheirMakersByName)
{
    // Versions 1, 2 and 3 must all end in the same state, so one body checks each of them.
    for (const int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        QTemporaryDir dir;
        // Each version gets its own directory and file, so nothing carries over between loop
        // passes.
        runSql(fileIn(dir), olderSchema(version) + kOlderRows);
        // The clock is set before the open, so the migration stamps the session's last_used with
        // kMigrationTime.
        const MigrationClock clock;
        Database db(fileIn(dir));
        // For the journal expectation below: rows 11 (boss01) and 12 (clerk01) name users of
        // account 1 and get ids 1 and 2. Row 13's clerk02 belongs only to account 3, row 14's
        // CLERK01 differs in case, and row 15's gone01 names nobody, so these three stay NULL,
        // shown as '-'. Matching is exact and limited to the row's own account.
        EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
        // Every row is kept; the maker is the user of the row's account with
        // exactly that name, else nobody.
        EXPECT_EQ(rowsOf(db, "SELECT id || ',' || jmoney || ',' || fuser || ',' || fname || ',' || "
                             "coalesce(fuser_id, '-') FROM journal ORDER BY id"),
                  "11,1250,boss01,老板,1;12,-300,clerk01,张三,2;13,400,clerk02,李四,-;14,500,CLERK01,王五,-;"
                  "15,600,gone01,赵六,-;");
        // For ysyf, row 23 belongs to account 3, so its clerk02 does match and gets id 4. Row 22's
        // gone01 stays NULL.
        EXPECT_EQ(rowsOf(db, "SELECT id || ',' || owner_id || ',' || yid || ',' || ymoney || ',' || fuser || ',' || "
                             "coalesce(fuser_id, '-') FROM ysyf ORDER BY id"),
                  "21,1,Y1,10000,clerk01,2;22,1,Y2,20000,gone01,-;23,3,Y1,30000,clerk02,4;");
        // Sessions count as used at the migration.
        EXPECT_EQ(rowsOf(db, "SELECT token_hash || ',' || user_id || ',' || last_used FROM sessions"),
                  "t2,2," + std::to_string(kMigrationTime) + ";");
        // A number is unique within its book, not within the account.
        EXPECT_NO_THROW(db.prepare("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, fuser, "
                                   "created) VALUES (1, 'b2', 'sr', 'Y1', '2025-01-02', '2025-02-01', 1, 'boss01', 'now')")
                            .run());
        // A second Y1 in book sys conflicts with row 21 even with the other fs2z value, so
        // uniqueness does not include fs2z. The insert above succeeded because book b2 held only
        // Y2.
        EXPECT_THROW(db.prepare("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, fuser, "
                                "created) VALUES (1, 'sys', 'zc', 'Y1', '2025-01-02', '2025-02-01', 1, 'boss01', 'now')")
                         .run(),
                     DatabaseError);
        // A maker that is removed leaves no id behind for a later namesake.
        db.prepare("DELETE FROM users WHERE id = 2").run();
        // Deleting clerk01 sets fuser_id to NULL on its rows instead of deleting them, as the ON
        // DELETE SET NULL maker column does. All five journal rows remain, and the session goes by
        // cascade.
        EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM journal WHERE fuser_id = 2"), "0;");
        EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM journal"), "5;");
        EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM sessions"), "0;");
    }
}

TEST(ServiceDatabase, WalFileIsCutBackAfterACheckpoint)
{
    QTemporaryDir dir;
    const std::string file = fileIn(dir);
    Database db(file);
    // QFileInfo::size gives 0 for a missing file, so this also works before the WAL exists.
    auto walBytes = [&] { return QFileInfo(QString::fromStdString(file + "-wal")).size(); };
    {
        // One large write makes the WAL grow past the limit.
        Database::Transaction tx(db);
        // Forty one-megabyte values committed in one transaction put about forty megabytes of
        // pages into the WAL. Nothing can be checkpointed before the commit, and the ASSERT
        // requires this to exceed kMaxWalBytes.
        const std::string megabyte(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            db.prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)").bind(1, std::to_string(i)).bind(2, megabyte).run();
        tx.commit();
    }
    ASSERT_GT(walBytes(), Database::kMaxWalBytes);
    // A passive checkpoint copies committed frames back into the database without waiting on
    // readers. By itself it does not shrink the WAL file.
    db.prepare("PRAGMA wal_checkpoint(PASSIVE)").run();
    // After a full checkpoint the next write starts the WAL again from its beginning, which is
    // when the file can be cut back. The check after it shows this connection does so.
    db.prepare("INSERT INTO meta (key, value) VALUES ('small', '')").run();
    EXPECT_LE(walBytes(), Database::kMaxWalBytes);
}

TEST(ServiceDatabase, PicturesNamedByOlderEntriesBecomeHeldByTheFirstEntryNamingThem)
{
    QTemporaryDir dir;
    // A version 3 file with five picture records. p1 is named by journal 11, journal 12 and ysyf
    // 21; p2 by journal 11 and ysyf 22; p3 only by ysyf 21. Account 3's p4 is named by account 1's
    // journal 13, and p5 appears in row 14's text but not in a JSON list.
    runSql(fileIn(dir), olderSchema(3) + kOlderRows + R"sql(
INSERT INTO pictures (owner_id, xfile, stored, bytes, created) VALUES
    (1, '1/p1', 'pics/1/p1', 1, 'now'), (1, '1/p2', 'pics/1/p2', 1, 'now'), (1, '1/p3', 'pics/1/p3', 1, 'now'),
    (3, '3/p4', 'pics/3/p4', 1, 'now'), (1, '1/p5', 'pics/1/p5', 1, 'now');
UPDATE journal SET jpicjson = '[{"picname":"1/p1","pictitle":"a","picindex":0},{"picname":"1/p2","pictitle":"b","picindex":1}]' WHERE id = 11;
UPDATE journal SET jpicjson = '[{"picname":"1/p1","pictitle":"a","picindex":2}]' WHERE id = 12;
UPDATE journal SET jpicjson = '[{"picname":"3/p4","pictitle":"d","picindex":0}]' WHERE id = 13;
UPDATE journal SET jpicjson = 'no list "1/p5"' WHERE id = 14;
UPDATE ysyf SET ypicjson = '[{"picname":"1/p3","pictitle":"c","picindex":3},{"picname":"1/p1","pictitle":"a","picindex":0}]' WHERE id = 21;
UPDATE ysyf SET ypicjson = '[{"picname":"1/p2","pictitle":"b","picindex":0}]' WHERE id = 22;
)sql");
    Database db(fileIn(dir));
    // For the expectations below: journal 11 is the first entry naming p1 and p2, so it holds
    // both, and ysyf 21 holds p3. The later namers get new records: journal 12 for p1, ysyf 21 for
    // p1, and ysyf 22 for p2, in its book b2. These are the rows whose xfile misses the
    // [13]/p-digit pattern. Every original record gets a nonzero written value.
    EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
    // The first entry naming a picture of its own account holds it; another
    // account's picture and one named by no list stay fresh.
    EXPECT_EQ(rowsOf(db, "SELECT xfile || ',' || coalesce(held_kind, '-') || ',' || coalesce(held_id, '-') || ',' || "
                         "coalesce(jzbnum, '-') || ',' || (written > 0) FROM pictures WHERE xfile GLOB '[13]/p[0-9]' "
                         "ORDER BY xfile"),
              "1/p1,journal,11,sys,1;1/p2,journal,11,sys,1;1/p3,ysyf,21,sys,1;1/p5,-,-,-,1;3/p4,-,-,-,1;");
    // The further entries naming them get copies of their own.
    EXPECT_EQ(rowsOf(db, "SELECT held_kind || ',' || held_id || ',' || jzbnum FROM pictures "
                         "WHERE xfile NOT GLOB '[13]/p[0-9]' ORDER BY held_kind, held_id"),
              "journal,12,sys;ysyf,21,sys;ysyf,22,b2;");
    // Holders are found through the index, not by reading the lists.
    auto plan = db.prepare("EXPLAIN QUERY PLAN SELECT stored FROM pictures WHERE held_kind = 'journal' AND held_id = 11");
    // Only the first plan row is checked. Its detail must name pictures_by_holder, so a lookup by
    // (held_kind, held_id) does not scan the table.
    ASSERT_TRUE(plan.step());
    EXPECT_NE(plan.textAt(3).find("pictures_by_holder"), std::string::npos) << plan.textAt(3);
}

// The schema of version 5, as that release left its files.
std::string version5Schema()
{
    std::string sql = olderSchema(3);
    sql.erase(sql.find("PRAGMA user_version"));
    // Version 5 adds the fuser_id maker columns, which SET NULL when their user goes, adds
    // sessions' last_used, and rebuilds pictures with holder columns. The table CHECK requires
    // held_kind and held_id to be both NULL or both set, and pictures_fresh indexes only unheld
    // records.
    return sql + R"sql(
ALTER TABLE journal ADD COLUMN fuser_id INTEGER REFERENCES users(id) ON DELETE SET NULL;
CREATE INDEX journal_by_maker ON journal(fuser_id);
ALTER TABLE ysyf ADD COLUMN fuser_id INTEGER REFERENCES users(id) ON DELETE SET NULL;
CREATE INDEX ysyf_by_maker ON ysyf(fuser_id);
ALTER TABLE sessions ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;
CREATE INDEX sessions_by_last_use ON sessions(last_used);
DROP TABLE pictures;
CREATE TABLE pictures (
    id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    xfile TEXT NOT NULL UNIQUE, stored TEXT NOT NULL, bytes INTEGER NOT NULL, created TEXT NOT NULL,
    user_id INTEGER REFERENCES users(id) ON DELETE SET NULL, held_kind TEXT CHECK (held_kind IN ('journal', 'ysyf')),
    held_id INTEGER, jzbnum TEXT, written INTEGER NOT NULL DEFAULT 0, CHECK ((held_kind IS NULL) = (held_id IS NULL)));
CREATE INDEX pictures_by_holder ON pictures(held_kind, held_id);
CREATE INDEX pictures_by_book ON pictures(owner_id, jzbnum);
CREATE INDEX pictures_fresh ON pictures(written) WHERE held_kind IS NULL;
PRAGMA user_version = 5;
)sql";
}

// Rows of a query on a file, read without the service's code.
std::string rawRows(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string out;
    // The file is opened read-only with plain sqlite3, so these reads run no migration and change
    // nothing. If the open or the prepare fails, the result is the empty string.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out += reinterpret_cast<const char *>(sqlite3_column_text(st, 0)) + std::string(";");
        // sqlite3_finalize is harmless on a null statement, so it runs whether or not prepare
        // succeeded.
        sqlite3_finalize(st);
    }
    // SQLite asks for sqlite3_close even after a failed open, since the handle may still hold
    // resources, and closing null does nothing.
    sqlite3_close(db);
    return out;
}

// A picture path of account 1.
std::string path1(char c)
{
    // For example, path1('a') is "1/" followed by 32 'a' characters. Different letters give
    // different picture names of account 1.
    return "1/" + std::string(32, c);
}

// Two entries saved twice by a double click (1 and 8) name the same two
// pictures, which entry 1 holds; a receivable names one of them too.
TEST(ServiceDatabase, AVersionFiveFileGivesEachEntryNamingAnotherEntrysPictureItsOwnCopy)
{
    QTemporaryDir dir;
    // The file is named vemoservice.sqlite because a Service is later started on the same
    // directory and reads these entries through service.database().
    const std::string file = dir.filePath(QStringLiteral("vemoservice.sqlite")).toStdString();
    // The administrator's hash is built from md5Hex of the password with 10000 iterations, the
    // same count set as config.pbkdf2Iterations below, so the later login with that password
    // succeeds.
    const std::string hash = vemo::service::hashPassword(vemo::md5Hex(QStringLiteral("secret-99")).toStdString(), 10000);
    // p1, p2 and p9 get records and files held by entries. fresh gets a record held by no entry.
    const std::string p1 = path1('a'), p2 = path1('b'), p9 = path1('c'), fresh = path1('d');
    // Builds a picture list as entries store it: objects in order with picname, a title made from
    // the slot, and picindex equal to the slot. ordered_json keeps the keys in insertion order in
    // the dumped text.
    auto list = [](std::initializer_list<std::string> names) {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        int slot = 0;
        for (const std::string &n : names)
            j.push_back({{"picname", n}, {"pictitle", "图" + std::to_string(slot)}, {"picindex", slot++}});
        return j.dump();
    };
    // Entries 1 and 8 carry the identical list text, as two saves of the same entry would.
    const std::string twins = list({p1, p2});
    // Records 1 and 2 hold p1 and p2 for entry 1, record 3 holds p9 for entry 9, and record 4 is
    // fresh. Entry 8 names p1 and p2 without holding them. Receivable 3, in book b7, names p9 +
    // "x", which no record has, and p2, which entry 1 holds.
    runSql(file, version5Schema() + "INSERT INTO users (id, suser, pwhash, parent_id, sauth, created) VALUES "
                                    "(1, 'boss01', '" + hash + "', NULL, '', 'now'), (2, 'clerk01', 'h', 1, '0,1,2', 'now');"
                 R"sql(
INSERT INTO sessions (token_hash, user_id, created, last_used) VALUES ('t2', 2, 1700000000, 1750000000);
INSERT INTO books (id, owner_id, jzbnum, jzbname) VALUES (7, 1, 'b7', '二号账套');
INSERT INTO book_members (book_id, user_id) VALUES (7, 2);
INSERT INTO fenlei (id, owner_id, jzbnum, ftype, fname, fuser) VALUES (5, 1, 'sys', 'jbank', '现金', 'boss01');
)sql" + "INSERT INTO journal (id, owner_id, jzbnum, fs2z, jdate, jmoney, fuser, fname, created, fuser_id, jpicjson) VALUES "
        "(1, 1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', '老板', 'now', 1, '" + twins + "'), "
        "(8, 1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', '老板', 'now', 1, '" + twins + "'), "
        "(9, 1, 'sys', 'zc', '2025-01-03', -300, 'clerk01', '张三', 'now', 2, '" + list({p9}) + "');"
        "INSERT INTO ysyf (id, owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, fuser, fname, created, fuser_id, ypicjson) "
        "VALUES (3, 1, 'b7', 'sr', 'Y1', '2025-01-02', '2025-02-01', 10000, 'clerk01', '张三', 'now', 2, '"
        + list({p9 + "x", p2}) + "');"
        "INSERT INTO pictures (id, owner_id, xfile, stored, bytes, created, user_id, held_kind, held_id, jzbnum, written) VALUES "
        "(1, 1, '" + p1 + "', 'pics/" + p1 + "', 3, 'then', 1, 'journal', 1, 'sys', 1700000001), "
        "(2, 1, '" + p2 + "', 'pics/" + p2 + "', 4, 'then', 2, 'journal', 1, 'sys', 1700000002), "
        "(3, 1, '" + p9 + "', 'pics/" + p9 + "', 5, 'then', 2, 'journal', 9, 'sys', 1700000003), "
        "(4, 1, '" + fresh + "', 'pics/" + fresh + "', 6, 'then', 1, NULL, NULL, NULL, 1700000004);");
    // The records' stored paths are relative to the data directory, so the files go under pics/1
    // there.
    QDir(dir.path()).mkpath(QStringLiteral("pics/1"));
    // Contents have lengths 3 to 6, matching each record's bytes column, so a copy's bytes and
    // size show which original it came from.
    const std::map<std::string, QByteArray> bytes = {{p1, "one"}, {p2, "two!"}, {p9, "nine!"}, {fresh, "fresh!"}};
    for (const auto &[xfile, content] : bytes) {
        QFile f(dir.filePath(QStringLiteral("pics/") + QString::fromStdString(xfile)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A missing file reads as "(none)", so a deleted picture compares against that marker.
    auto readPicture = [&](const std::string &stored) {
        QFile f(dir.filePath(QString::fromStdString(stored)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };

    // Everything but the lists of the entries that name another's picture.
    const std::string unchanged[] = {
        "SELECT id || suser || pwhash || email || coalesce(parent_id, '-') || sauth || qd || created FROM users ORDER BY id",
        "SELECT token_hash || user_id || created || last_used FROM sessions",
        "SELECT id || owner_id || jzbnum || jzbname || jzbother || jzbsort FROM books",
        "SELECT book_id || ',' || user_id FROM book_members",
        "SELECT id || owner_id || jzbnum || ftype || fname || fuser FROM fenlei",
        "SELECT id || owner_id || jzbnum || fs2z || jdate || jmoney || fuser || fname || fuser_id FROM journal ORDER BY id",
        "SELECT jpicjson FROM journal WHERE id IN (1, 9) ORDER BY id",
        "SELECT id || owner_id || jzbnum || yid || ymoney || fuser_id FROM ysyf",
        "SELECT id || owner_id || xfile || stored || bytes || created || user_id || coalesce(held_kind, '-') || "
        "coalesce(held_id, '-') || coalesce(jzbnum, '-') || written FROM pictures WHERE id <= 4 ORDER BY id",
    };
    // The baseline is taken raw before any Database opens, so the comparisons after migration do
    // not rest on the wrapper. The pictures query keeps to ids up to 4, the records that existed
    // before.
    std::vector<std::string> before;
    for (const std::string &q : unchanged)
        before.push_back(rawRows(file, q));

    // Declared before the Database so copies get kMigrationTime as their written time. It lives to
    // the test's end, through the Service run too.
    const MigrationClock clock;
    {
        Database db(file);
        EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
        // Rows not involved in copying, including the lists of entries 1 and 9, must read the same
        // through the migrated wrapper.
        for (size_t i = 0; i < std::size(unchanged); ++i)
            EXPECT_EQ(rowsOf(db, unchanged[i].c_str()), before[i]) << unchanged[i];
        // Entry 8 and the receivable name copies of their own, with the same
        // bytes, held by them; a name of no stored picture stays as it was.
        const std::pair<const char *, std::vector<std::string>> named[] = {
            {"SELECT jpicjson FROM journal WHERE id = 8", {p1, p2}},
            {"SELECT ypicjson FROM ysyf WHERE id = 3", {p9 + "x", p2}},
        };
        // For each slot, the title and index must stay as written, and p9 + "x" is left alone
        // because no record has it. Every other name must become a new xfile of account 1. Its
        // record must be held by the naming entry, keep the original's user_id, carry the
        // migration's time, and point at a file with the original's bytes and size and no group or
        // other permissions.
        for (const auto &[query, originals] : named) {
            SCOPED_TRACE(query);
            auto st = db.prepare(query);
            ASSERT_TRUE(st.step());
            const auto j = nlohmann::ordered_json::parse(st.textAt(0));
            ASSERT_EQ(j.size(), originals.size());
            for (size_t slot = 0; slot < originals.size(); ++slot) {
                const std::string name = j[slot]["picname"];
                EXPECT_EQ(j[slot]["pictitle"], "图" + std::to_string(slot));
                EXPECT_EQ(j[slot]["picindex"], int(slot));
                if (originals[slot] == p9 + "x") {
                    EXPECT_EQ(name, originals[slot]);
                    continue;
                }
                EXPECT_NE(name, originals[slot]);
                auto copy = db.prepare("SELECT held_kind || ',' || held_id, stored, bytes, user_id, written FROM pictures "
                                       "WHERE xfile = ?1 AND owner_id = 1");
                copy.bind(1, name);
                ASSERT_TRUE(copy.step()) << name;
                // The holder is the entry that names the copy: journal 8 for the first query, ysyf
                // 3 for the second.
                EXPECT_EQ(copy.textAt(0), std::string(query).find("journal") != std::string::npos ? "journal,8" : "ysyf,3");
                EXPECT_EQ(readPicture(copy.textAt(1)), bytes.at(originals[slot]));
                EXPECT_EQ(copy.intAt(2), bytes.at(originals[slot]).size());
                // user_id follows the original record: p1's was user 1 and p2's user 2.
                EXPECT_EQ(copy.intAt(3), originals[slot] == p1 ? 1 : 2);
                EXPECT_EQ(copy.intAt(4), kMigrationTime);
                // 0x0077 masks Qt's group and other permission flags, and none may be set on a
                // copy's file.
                EXPECT_EQ(QFileInfo(dir.filePath(QString::fromStdString(copy.textAt(1)))).permissions() & 0x0077, 0);
            }
        }
        // Four records before, plus three copies: two for entry 8 and one for receivable 3's p2.
        EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM pictures"), "7;");
    }

    // Through the service: clearing entry 8's first slot deletes its own
    // copy and leaves entry 1's picture.
    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    // The Service opens the directory holding the already migrated file. The iteration count
    // matches the hash stored for boss01.
    vemo::service::Service service(dir.path().toStdString(), config);
    const QString token = vemo::test::loginInProcess(service, QStringLiteral("boss01"), QStringLiteral("secret-99"));
    ASSERT_FALSE(token.isEmpty());
    // Asks the service's getfiles call for the items of an entry's stored list. Each item carries
    // its xfile and the xget and xdel values that picture requests hand back.
    auto itemsOf = [&](std::int64_t entry) {
        auto st = service.database().prepare("SELECT jpicjson FROM journal WHERE id = ?1");
        st.bind(1, entry);
        EXPECT_TRUE(st.step());
        const QString stored = QString::fromStdString(st.textAt(0));
        return vemo::test::callInProcess(service, {QStringLiteral("s=Wcos.getfiles"), QStringLiteral("filesname=") + stored,
                                                   QStringLiteral("token=") + token,
                                                   QStringLiteral("t=") + vemo::test::nowT()})["data"]["items"];
    };
    // A GET's picture comes as the file it is sent from.
    auto got = [&](const std::string &xfile, const std::string &value) {
        // A GET reply either points at a file, whose whole content head(size) reads, or carries
        // its bytes in body.
        const auto reply = service.handlePicture("GET", "/pic/" + xfile, value, {});
        return reply.file ? reply.file->head(reply.file->size()) : reply.body;
    };
    const auto eight = itemsOf(8);
    const std::string copy = eight[0]["xfile"];
    ASSERT_NE(copy, p1);
    EXPECT_EQ(got(copy, eight[0]["xget"].get<std::string>()), "one");
    // Deleting through the picture handler with the copy's xdel value must succeed and remove the
    // copy's file.
    EXPECT_EQ(service.handlePicture("DELETE", "/pic/" + copy, eight[0]["xdel"].get<std::string>(), {}).status, 200);
    EXPECT_EQ(readPicture("pics/" + copy), "(none)");
    // Entry 1 still names p1, and p1's file still holds "one", so removing entry 8's copy left the
    // shared original alone.
    const auto one = itemsOf(1);
    ASSERT_EQ(one[0]["xfile"], p1);
    EXPECT_EQ(got(p1, one[0]["xget"].get<std::string>()), "one");
    EXPECT_EQ(readPicture("pics/" + p1), "one");
}

// A service killed while its migration copies the pictures that two
// entries named: the next start migrates again and removes the copies of
// the run that did not finish; every record has its file, every file its
// record.
TEST(ServiceDatabase, AMigrationKilledWhileCopyingPicturesLeavesNoFileWithoutARecord)
{
    // ServiceProcess runs the service as a separate process. It is started once so its data
    // directory exists, then stopped so its database files, including any -wal and -shm, can be
    // removed.
    vemo::test::ServiceProcess service;
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    service.stop();
    const QDir data(service.dataDir());
    for (const QString &name : data.entryList({QStringLiteral("vemoservice.sqlite*")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(data.filePath(name)));
    const std::string p1 = path1('a'), p2 = path1('b');
    const std::string twins = nlohmann::ordered_json::array({{{"picname", p1}, {"pictitle", "a"}, {"picindex", 0}},
                                                             {{"picname", p2}, {"pictitle", "b"}, {"picindex", 1}}})
                                  .dump();
    // A version 5 file where entries 1 and 8 name p1 and p2 and entry 1 holds both, so the
    // migration has two copies to make for entry 8.
    runSql(data.filePath(QStringLiteral("vemoservice.sqlite")).toStdString(),
           version5Schema() + "INSERT INTO users (id, suser, pwhash, parent_id, sauth, created) VALUES "
                              "(1, 'boss01', 'h', NULL, '', 'now');"
                              "INSERT INTO journal (id, owner_id, jzbnum, fs2z, jdate, jmoney, fuser, fname, created, "
                              "fuser_id, jpicjson) VALUES (1, 1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', '老板', "
                              "'now', 1, '" + twins + "'), (8, 1, 'sys', 'sr', '2025-01-02', 1250, 'boss01', '老板', "
                              "'now', 1, '" + twins + "');"
                              "INSERT INTO pictures (id, owner_id, xfile, stored, bytes, created, user_id, held_kind, "
                              "held_id, jzbnum, written) VALUES "
                              "(1, 1, '" + p1 + "', 'pics/" + p1 + "', 3, 'then', 1, 'journal', 1, 'sys', 1), "
                              "(2, 1, '" + p2 + "', 'pics/" + p2 + "', 4, 'then', 1, 'journal', 1, 'sys', 1);");
    ASSERT_TRUE(data.mkpath(QStringLiteral("pics/1")));
    for (const auto &[xfile, content] : {std::pair{p1, QByteArray("one")}, std::pair{p2, QByteArray("two!")}}) {
        QFile f(data.filePath(QStringLiteral("pics/") + QString::fromStdString(xfile)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    auto files = [&] {
        QStringList all;
        for (QDirIterator it(data.filePath(QStringLiteral("pics")), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            all << data.relativeFilePath(it.next());
        all.sort();
        return all;
    };

    // With VEMO_CRASH_AT=picture-copied the restarted process ends after the first copy's file is
    // written and before the migration commits, so restart reports failure.
    EXPECT_FALSE(service.restart({QStringLiteral("VEMO_CRASH_AT=picture-copied")}));
    ASSERT_TRUE(service.waitForEnd());
    // The two originals plus one orphan copy, whose record was lost with the rolled-back
    // transaction.
    EXPECT_EQ(files().size(), 3); // the first copy, of a migration that did not commit
    // Notes how much output was already seen, so the check below reads only the next run's output.
    const qsizetype seen = service.lastOutput().size();
    // The second start sees a version 5 file again and migrates from scratch. It removes the one
    // file no record names, as its log line reports.
    ASSERT_TRUE(service.restart()) << service.lastOutput().toStdString();
    EXPECT_TRUE(service.lastOutput().mid(seen).contains(QStringLiteral("removed 1 picture files that no record names")))
        << service.lastOutput().mid(seen).toStdString();
    service.stop();
    const std::string file = data.filePath(QStringLiteral("vemoservice.sqlite")).toStdString();
    EXPECT_EQ(rawRows(file, "PRAGMA user_version"), std::to_string(Database::kSchemaVersion) + ";");
    QStringList named;
    const QString records =
        QString::fromStdString(rawRows(file, "SELECT stored || ',' || bytes FROM pictures ORDER BY stored"));
    // Each record's file must exist with the recorded size. A missing file reads as size 0 through
    // QFileInfo, which differs from every recorded size here.
    for (const QString &record : records.split(u';', Qt::SkipEmptyParts)) {
        const QString stored = record.section(u',', 0, 0);
        EXPECT_EQ(QFileInfo(data.filePath(stored)).size(), record.section(u',', 1).toLongLong())
            << stored.toStdString();
        named << stored;
    }
    EXPECT_EQ(named.size(), 4); // the two pictures and entry 8's copies
    // files() sorts the relative paths and the records were read ordered by stored, so the lists
    // are equal only when every file has a record and every record its file.
    EXPECT_EQ(files(), named);
}

// Rows of the kept tables that a fresh count over the journal does not
// give, and rows it gives that they lack.
std::int64_t keptDifferences(Database &db)
{
    // Pairs of a kept table and a query that computes the same rows from journal. journal_search
    // holds one row per entry with nine text columns joined by NUL separators. journal_days counts
    // and sums per owner, jzbnum, fs2z and date. journal_groups does the same for each value of
    // five grouping columns, tagged with the column's name.
    const std::string fresh[][2] = {
        {"SELECT owner_id, jzbnum, fs2z, jdate, id, jmoney, jtext FROM journal_search",
         "SELECT owner_id, jzbnum, fs2z, jdate, id, jmoney, jid || X'00' || jleixing || X'00' || jbank || X'00' || jcom "
         "|| X'00' || jxiangmu || X'00' || jmark || X'00' || jother1 || X'00' || jother2 || X'00' || fname FROM journal"},
        {"SELECT owner_id, jzbnum, fs2z, jdate, n, total FROM journal_days",
         "SELECT owner_id, jzbnum, fs2z, jdate, count(*), sum(jmoney) FROM journal GROUP BY 1, 2, 3, 4"},
        {"SELECT owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total FROM journal_groups",
         "SELECT owner_id, jzbnum, 'jleixing', jleixing, jdate, fs2z, count(*), sum(jmoney) FROM journal GROUP BY 1, 2, 4, 5, 6 "
         "UNION ALL SELECT owner_id, jzbnum, 'jbank', jbank, jdate, fs2z, count(*), sum(jmoney) FROM journal GROUP BY 1, 2, 4, 5, 6 "
         "UNION ALL SELECT owner_id, jzbnum, 'jcom', jcom, jdate, fs2z, count(*), sum(jmoney) FROM journal GROUP BY 1, 2, 4, 5, 6 "
         "UNION ALL SELECT owner_id, jzbnum, 'jmark', jmark, jdate, fs2z, count(*), sum(jmoney) FROM journal GROUP BY 1, 2, 4, 5, 6 "
         "UNION ALL SELECT owner_id, jzbnum, 'jxiangmu', jxiangmu, jdate, fs2z, count(*), sum(jmoney) FROM journal "
         "GROUP BY 1, 2, 4, 5, 6"},
    };
    std::int64_t differences = 0;
    for (const auto &[kept, count] : fresh) {
        // Wrapping the query in SELECT * makes a UNION ALL of several GROUP BYs a single operand,
        // so EXCEPT applies to all of it and not only to its last SELECT.
        const std::string fresh = "SELECT * FROM (" + count + ")";
        // Counts rows kept but not computed plus rows computed but not kept. EXCEPT compares whole
        // rows as sets, so 0 means the two agree exactly.
        auto st = db.prepare(("SELECT (SELECT count(*) FROM (" + kept + " EXCEPT " + fresh + ")) + (SELECT count(*) FROM ("
                              + fresh + " EXCEPT " + kept + "))").c_str());
        EXPECT_TRUE(st.step());
        EXPECT_EQ(st.intAt(0), 0) << kept;
        // Each nonzero count has already failed its EXPECT. The sum lets callers check the whole
        // in one line.
        differences += st.intAt(0);
    }
    return differences;
}

TEST(ServiceDatabase, OlderFilesGetKeptTotalsEqualToAFreshCountAndWritesKeepThem)
{
    QTemporaryDir dir;
    std::string rows = kOlderRows;
    // More entries: two on one day and side, another book, another account.
    rows += R"sql(
INSERT INTO journal (id, owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jmark, jxiangmu, fuser, created)
VALUES (16, 1, 'sys', 'sr', 'A1', '2025-01-02', '工资', '现金', 700, '甲', 'm', 'x', 'boss01', 'now'),
       (17, 1, 'sys', 'sr', 'A2', '2025-01-02', '工资', '银行', 800, '乙', '', 'x', 'boss01', 'now'),
       (18, 1, 'b2', 'zc', 'A3', '2025-01-02', '餐饮', '现金', -900, '甲', 'm', '', 'boss01', 'now'),
       (19, 3, 'sys', 'sr', 'A4', '2025-02-02', '工资', '现金', 1000, '丙', '', '', 'boss02', 'now');
)sql";
    // A version 3 file has no kept tables, so the migration must build them from its nine journal
    // rows: five from kOlderRows and four added here.
    runSql(fileIn(dir), olderSchema(3) + rows);
    Database db(fileIn(dir));
    EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
    auto count = db.prepare("SELECT (SELECT count(*) FROM journal_search), (SELECT sum(n) FROM journal_days)");
    ASSERT_TRUE(count.step());
    // Nine search rows, one per entry, and day counts that add up to 9.
    EXPECT_EQ(count.intAt(0), 9);
    EXPECT_EQ(count.intAt(1), 9);
    EXPECT_EQ(keptDifferences(db), 0);

    // Every kind of write keeps them: an insert, a change of each counted
    // field, a delete, a whole book's delete.
    const char *writes[] = {
        ("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, jleixing, fuser, created) "
         "VALUES (1, 'sys', 'zc', '2025-01-02', -5, '工资', 'boss01', 'now')"),
        "UPDATE journal SET jmoney = 999, jcom = '丁' WHERE id = 16",
        "UPDATE journal SET jdate = '2025-03-01', jleixing = '奖金' WHERE id = 17",
        "UPDATE journal SET fs2z = 'zc', jmoney = -1 WHERE id = 11",
        "UPDATE journal SET jother2 = '备注', fname = '新名' WHERE id = 12",
        "DELETE FROM journal WHERE id = 13",
        "DELETE FROM journal WHERE owner_id = 1 AND jzbnum = 'b2'",
        "DELETE FROM users WHERE id = 3",
    };
    // After each write the kept tables must still equal a fresh count, for inserts, updates of
    // every counted column, single and book-wide deletes, and rows removed by the cascade from
    // deleting user 3.
    for (const char *sql : writes) {
        SCOPED_TRACE(sql);
        db.prepare(sql).run();
        EXPECT_EQ(keptDifferences(db), 0);
    }
    // No totals are kept for a day, group or book that has no entries left.
    EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM journal_days WHERE n = 0 OR jzbnum = 'b2' OR owner_id = 3"), "0;");
    EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM journal_groups WHERE n = 0 OR jzbnum = 'b2' OR owner_id = 3"), "0;");
}

TEST(ServiceDatabase, EveryWriteToABookRaisesItsWriteNumber)
{
    QTemporaryDir dir;
    runSql(fileIn(dir), olderSchema(3) + kOlderRows);
    Database db(fileIn(dir));
    // Reads the generation of account 1's book, giving 0 when book_writes has no row for it yet.
    auto number = [&](const char *book) {
        return rowsOf(db, (std::string("SELECT coalesce((SELECT generation FROM book_writes WHERE owner_id = 1 AND "
                                       "jzbnum = '") + book + "'), 0)").c_str());
    };
    // Opening and migrating alone writes no generation for sys.
    EXPECT_EQ(number("sys"), "0;");
    // Expected generations after each write, traced. The insert takes sys to 1, the update counts
    // old and new row and takes it to 3, and the delete takes it to 4. The ysyf update in b2 gives
    // 2 and its delete 3, and a ysyf insert into sys gives 5. Journal and ysyf writes both count,
    // once per row image.
    const struct {
        const char *sql, *sys, *b2;
    } writes[] = {
        {"INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
         "VALUES (1, 'sys', 'sr', '2025-01-02', 1, 'boss01', 'now')", "1;", "0;"},
        {"UPDATE journal SET jpicjson = '[]' WHERE id = 11", "3;", "0;"}, // old and new row
        {"DELETE FROM journal WHERE id = 12", "4;", "0;"},
        {"UPDATE ysyf SET ypeople = 'x' WHERE id = 22", "4;", "2;"},
        {"DELETE FROM ysyf WHERE id = 22", "4;", "3;"},
        {"INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, fuser, created) "
         "VALUES (1, 'sys', 'sr', 'Y7', '2025-01-02', '2025-02-01', 1, 'boss01', 'now')", "5;", "3;"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.sql);
        // Writes run in order, so each expectation depends on all earlier rows of the table.
        db.prepare(w.sql).run();
        EXPECT_EQ(number("sys"), w.sys);
        EXPECT_EQ(number("b2"), w.b2);
    }
}

// The statements of the connection that have begun and not been reset.
int busyStatements(const Database &db)
{
    // Walks the connection's statements with sqlite3_next_stmt and counts those that have been
    // stepped without being reset or finished. Such a statement keeps a read of the file open.
    int busy = 0;
    for (sqlite3_stmt *st = sqlite3_next_stmt(db.handle(), nullptr); st; st = sqlite3_next_stmt(db.handle(), st))
        busy += sqlite3_stmt_busy(st) != 0;
    return busy;
}

// Counts every statement the connection still has prepared, including those the StatementCache
// keeps between uses and any the Database holds for itself.
int statements(const Database &db)
{
    int n = 0;
    for (sqlite3_stmt *st = sqlite3_next_stmt(db.handle(), nullptr); st; st = sqlite3_next_stmt(db.handle(), st))
        ++n;
    return n;
}

TEST(ServiceDatabase, KeptStatementsRunNestedAndComeBackResetWithoutTheirValues)
{
    QTemporaryDir dir;
    Database db(fileIn(dir));
    for (const char *key : {"a", "b", "c"})
        db.prepare("INSERT INTO meta (key, value) VALUES (?1, '')").bind(1, key).run();
    const char *const keys = "SELECT key FROM meta WHERE key IN ('a', 'b', 'c') ORDER BY key";
    {
        // outer stops after its first row, with the same statement still mid-scan.
        auto outer = db.prepare(keys);
        ASSERT_TRUE(outer.step());
        EXPECT_EQ(outer.textAt(0), "a");
        {
            // The same text while the first is under way runs on its own.
            auto inner = db.prepare(keys);
            std::string all;
            while (inner.step())
                all += inner.textAt(0);
            EXPECT_EQ(all, "abc");
        }
        std::string rest;
        while (outer.step())
            rest += outer.textAt(0);
        // outer resumes after "a", so the inner run did not disturb it.
        EXPECT_EQ(rest, "bc");
    }
    {
        // Dropped after one row, with the scan unfinished.
        auto half = db.prepare(keys);
        ASSERT_TRUE(half.step());
    }
    // Left after one row, it holds no read of the file any more.
    EXPECT_EQ(busyStatements(db), 0);
    {
        // A new prepare of the same text starts at the first row again, so the statement came back
        // reset.
        auto first = db.prepare(keys);
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.textAt(0), "a");
    }
    {
        // The 5 bound here must not carry over to the next use of this text.
        auto bound = db.prepare("SELECT ?1 IS NULL");
        bound.bind(1, std::int64_t(5));
        ASSERT_TRUE(bound.step());
        EXPECT_EQ(bound.intAt(0), 0);
    }
    // Unbound parameters are NULL in SQLite, so 1 shows the cache cleared the earlier bindings.
    auto unbound = db.prepare("SELECT ?1 IS NULL");
    ASSERT_TRUE(unbound.step());
    EXPECT_EQ(unbound.intAt(0), 1) << "a value of the last use was kept";
}

TEST(ServiceDatabase, KeptStatementsAreBoundedAndFinalizedBeforeTheFileCloses)
{
    QTemporaryDir dir;
    const std::string file = fileIn(dir);
    {
        Database db(file);
        // Statements the connection already holds before the loop are left out of the bound.
        const int before = statements(db);
        // Each of the 3 × kCapacity texts is different, so each needs its own statement and older
        // ones must be evicted.
        for (int i = 0; i < 3 * int(vemo::service::StatementCache::kCapacity); ++i)
            EXPECT_TRUE(db.prepare("SELECT " + std::to_string(i)).step());
        EXPECT_LE(statements(db) - before, int(vemo::service::StatementCache::kCapacity));
        // The most recent are the ones kept.
        const int kept = statements(db);
        // The last text prepared is among the kept ones, so preparing it again adds no statement.
        EXPECT_TRUE(db.prepare("SELECT " + std::to_string(3 * vemo::service::StatementCache::kCapacity - 1)).step());
        EXPECT_EQ(statements(db), kept);
        // The write makes sure a WAL file exists before the connection closes.
        db.prepare("INSERT INTO meta (key, value) VALUES ('k', 'v')").run();
        ASSERT_TRUE(QFile::exists(QString::fromStdString(file + "-wal")));
    }
    // The last connection closed, so SQLite checkpointed and removed the
    // WAL: a statement left unfinalized would have kept it open.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file + "-wal")));
    // The value written before the close must survive it.
    Database again(file);
    EXPECT_EQ(rowsOf(again, "SELECT value FROM meta WHERE key = 'k'"), "v;");
}

TEST(ServiceDatabase, AStatementThatOutlivesItsDatabaseClosesTheConnectionWhenItGoes)
{
    QTemporaryDir dir;
    const std::string file = fileIn(dir);
    const QString wal = QString::fromStdString(file + "-wal");
    std::unique_ptr<vemo::service::Statement> late;
    {
        Database db(file);
        db.prepare("INSERT INTO meta (key, value) VALUES ('k', 'v')").run();
        // The Statement is moved into a heap object, so it lives on after db goes out of scope.
        late.reset(new vemo::service::Statement(db.prepare("SELECT value FROM meta")));
    }
    // Its cache is gone with the database: the statement is finalized, and
    // the connection that waited for it is closed.
    EXPECT_TRUE(QFile::exists(wal));
    // Destroying the last statement finalizes it and closes the connection. As the last connection
    // to close, it removes the WAL.
    late.reset();
    EXPECT_FALSE(QFile::exists(wal));
}

// Every row of a table as text, its columns joined, in sorted order.
std::vector<std::string> tableRows(const std::string &file, const std::string &table)
{
    // Every column is read by name as text, with NULL written as "NULL". The rows are sorted, so
    // comparisons do not depend on the order SQLite returns them.
    sqlite3 *db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT * FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                    row += std::string(sqlite3_column_name(st, i)) + "=" + (text ? text : "NULL") + "|";
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A file as version 7 of the service left it: the schema SQLite listed,
// with rows whose ids have gaps, kept totals from its triggers, and
// pictures held by an entry, by a receivable and fresh, with their files.
TEST(ServiceDatabase, AVersionSevenFileKeepsEveryRowIdTotalAndPictureAndHandsNoIdOnAfterDeletes)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("vemoservice.sqlite")).toStdString();
    // The version 7 schema script is read from the source tree, found through
    // VEMO_TEST_SOURCE_DIR.
    QFile schema(QStringLiteral(VEMO_TEST_SOURCE_DIR "/service/schema-version7.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const std::string p1 = path1('a'), p2 = path1('b'), gone = path1('c'), fresh = path1('d');
    // A list of one or two pictures. An empty second name is skipped, and picindex is the position
    // in the list.
    auto list = [](const std::string &a, const std::string &b = {}) {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (const std::string &n : {a, b})
            if (!n.empty())
                j.push_back({{"picname", n}, {"pictitle", "图"}, {"picindex", int(j.size())}});
        return j.dump();
    };
    // Ids have gaps (books 3 and 9, fenlei 2 and 7, journal 5, 6 and 12, ysyf 4 and 8), so
    // sqlite_sequence holds values the open must keep. p1 is held by journal 12 and p2 by ysyf 8,
    // fresh is held by none, and gone is named in ysyf 8's list with neither record nor file.
    runSql(file, schema.readAll().toStdString() + R"sql(
INSERT INTO users (id, suser, pwhash, parent_id, sauth, created) VALUES
    (1, 'boss01', 'h', NULL, '', 'now'), (2, 'clerk01', 'h', 1, '0,1,2', 'now');
INSERT INTO sessions (token_hash, user_id, created, last_used) VALUES ('t2', 2, 1700000000, 1750000000);
INSERT INTO books (id, owner_id, jzbnum, jzbname, jzbother, jzbsort) VALUES
    (3, 1, 'b3', '三号', '备注', 2), (9, 1, 'b9', '九号', '', 0);
INSERT INTO book_members (book_id, user_id) VALUES (9, 2), (3, 2);
INSERT INTO fenlei (id, owner_id, jzbnum, ftype, fname, fuser) VALUES
    (2, 1, 'sys', 'jbank', '现金', 'boss01'), (7, 1, 'b9', 'com', '张三', 'clerk01');
)sql" + "INSERT INTO journal (id, owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jxiangmu, jmark, "
        "jother1, jother2, jpicjson, jfid, fuser, fname, created, fuser_id) VALUES "
        "(5, 1, 'sys', 'sr', 'J5', '2025-01-02', '工资', '现金', 1250, '甲', '项目', '标签', '一', '二', '[]', '', "
        "'boss01', '老板', 'now', 1), "
        "(6, 1, 'b9', 'zc', 'J6', '2025-01-03', '餐饮', '银行', -300, '乙', '', '', '', '', '[]', 'Y8', "
        "'clerk01', '张三', 'now', 2), "
        "(12, 1, 'sys', 'sr', 'J12', '2025-01-03', '工资', '现金', 700, '甲', '', '', '', '', '" + list(p1) + "', '', "
        "'boss01', '老板', 'now', 1);"
        "INSERT INTO ysyf (id, owner_id, jzbnum, fs2z, yid, ydate, ylastdate, yleixing, ycom, ymoney, yxiangmu, ypeople, "
        "yother1, ypicjson, fuser, fname, created, fuser_id) VALUES "
        "(4, 1, 'sys', 'sr', 'Y4', '2025-01-02', '2025-02-01', '货款', '丙公司', 10000, '', '', '', '[]', 'boss01', '老板', "
        "'now', 1), "
        "(8, 1, 'b9', 'zc', 'Y8', '2025-01-02', '2025-03-01', '货款', '丁公司', 20000, '', '人', '', '" + list(p2, gone)
        + "', 'clerk01', '张三', 'now', 2);"
        "INSERT INTO pictures (id, owner_id, xfile, stored, bytes, created, user_id, held_kind, held_id, jzbnum, written) "
        "VALUES (1, 1, '" + p1 + "', 'pics/" + p1 + "', 3, 'then', 1, 'journal', 12, 'sys', 1700000001), "
        "(2, 1, '" + p2 + "', 'pics/" + p2 + "', 4, 'then', 2, 'ysyf', 8, 'b9', 1700000002), "
        "(4, 1, '" + fresh + "', 'pics/" + fresh + "', 5, 'then', 1, NULL, NULL, NULL, 1700000004);"
        "PRAGMA user_version = 7;");
    QDir(dir.path()).mkpath(QStringLiteral("pics/1"));
    const std::map<std::string, QByteArray> bytes = {{p1, "one"}, {p2, "two!"}, {fresh, "five!"}};
    for (const auto &[xfile, content] : bytes) {
        QFile f(dir.filePath(QStringLiteral("pics/") + QString::fromStdString(xfile)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    const char *const tables[] = {"users",   "sessions",       "books",        "book_members",   "journal",
                                  "ysyf",    "fenlei",         "pictures",     "journal_search", "journal_days",
                                  "journal_groups", "book_writes", "meta"};
    std::map<std::string, std::vector<std::string>> before;
    for (const char *table : tables)
        before[table] = tableRows(file, table);
    ASSERT_EQ(before["journal_search"].size(), 3u); // the version's triggers kept the totals
    // Indexes by their columns, and the triggers by their text.
    const std::string indexes = "SELECT m.name || ':' || group_concat(i.name) FROM sqlite_master m, "
                                "pragma_index_info(m.name) i WHERE m.type = 'index' AND m.name <> 'pictures_by_stored' "
                                "GROUP BY m.name ORDER BY m.name";
    const std::string triggers = "SELECT name || ':' || sql FROM sqlite_master WHERE type = 'trigger' "
                                 "AND tbl_name IN ('journal', 'ysyf') ORDER BY name";
    // Taken raw before the open, as baselines for the checks after it.
    const std::string indexesBefore = rawRows(file, indexes), triggersBefore = rawRows(file, triggers);
    ASSERT_FALSE(triggersBefore.empty());

    {
        // Opening a version 7 file must report the current version without altering anything
        // checked below.
        Database db(file);
        EXPECT_EQ(db.schemaVersion(), Database::kSchemaVersion);
    }
    // Every row of every table, including the kept totals and book_writes, must be exactly as
    // before.
    for (const char *table : tables)
        EXPECT_EQ(tableRows(file, table), before[table]) << table;
    EXPECT_EQ(rawRows(file, indexes), indexesBefore);
    EXPECT_EQ(rawRows(file, triggers), triggersBefore);
    // The sequences still hold the highest ids inserted: books 9, fenlei 7, journal 12, ysyf 8.
    EXPECT_EQ(rawRows(file, "SELECT name || '=' || seq FROM sqlite_sequence WHERE name IN "
                            "('books', 'fenlei', 'journal', 'ysyf') ORDER BY name"),
              "books=9;fenlei=7;journal=12;ysyf=8;");
    // Every path an entry held or names is known as held, the fresh one not.
    EXPECT_EQ(rawRows(file, "SELECT xfile FROM held_paths ORDER BY xfile"), p1 + ";" + p2 + ";" + gone + ";");
    // Each picture file is still there with its bytes.
    for (const auto &[xfile, content] : bytes) {
        QFile f(dir.filePath(QStringLiteral("pics/") + QString::fromStdString(xfile)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
    }

    // The newest row of each table deleted, the next insert gets a new id;
    // the kept totals follow the writes.
    Database db(file);
    // Each pair deletes a table's highest id and then inserts. The new id must be one past the
    // deleted one, which shows the sequence keeps deleted ids from being handed out again.
    const struct {
        const char *remove, *insert;
        std::int64_t next;
    } writes[] = {
        {"DELETE FROM journal WHERE id = 12",
         "INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, fuser, created) "
         "VALUES (1, 'sys', 'sr', '2025-01-03', 900, 'boss01', 'now')", 13},
        {"DELETE FROM ysyf WHERE id = 8",
         "INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ymoney, fuser, created) "
         "VALUES (1, 'b9', 'zc', 'Y9', '2025-01-02', '2025-02-01', 1, 'boss01', 'now')", 9},
        {"DELETE FROM fenlei WHERE id = 7",
         "INSERT INTO fenlei (owner_id, jzbnum, ftype, fname, fuser) VALUES (1, 'b9', 'com', '李四', 'boss01')", 8},
        {"DELETE FROM books WHERE id = 9",
         "INSERT INTO books (owner_id, jzbnum, jzbname) VALUES (1, 'b10', '十号')", 10},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.insert);
        db.prepare(w.remove).run();
        db.prepare(w.insert).run();
        // lastInsertId reports the rowid of this connection's latest insert.
        EXPECT_EQ(db.lastInsertId(), w.next);
    }
    // Deleting book 9 removed its membership by cascade, leaving only book 3's.
    EXPECT_EQ(rowsOf(db, "SELECT book_id FROM book_members"), "3;"); // the deleted book's members went with it
    // Deleting entry 12 and inserting entry 13 must also have kept the totals equal to a fresh
    // count.
    EXPECT_EQ(keptDifferences(db), 0);
}

} // namespace
