#include "database.h"

#include "crashpoint.h"
#include "datafiles.h"
#include "pictures.h"
#include "request.h"
#include "secrets.h"
#include "turns.h"

#include <filesystem>
#include <map>
#include <optional>

#include <cstring>

namespace vemo::service {

namespace {

constexpr int kBusyMilliseconds = 10000;

// Version 1: everything the client's methods need. Amounts are whole cents.
// Records belong to an administrator's account ("owner_id") and to one of
// its account books by number ("jzbnum", "sys" for the main book).
const char *const kSchemaV1 = R"sql(
CREATE TABLE users (
    id         INTEGER PRIMARY KEY,
    suser      TEXT NOT NULL UNIQUE COLLATE NOCASE,  -- login name
    sname      TEXT NOT NULL DEFAULT '',             -- the person's name
    pwhash     TEXT NOT NULL,                        -- PBKDF2 record
    email      TEXT NOT NULL DEFAULT '',             -- security e-mail
    parent_id  INTEGER REFERENCES users(id) ON DELETE CASCADE, -- NULL: administrator
    sauth      TEXT NOT NULL DEFAULT 'x',            -- sub-user rights codes joined with ",", "x" for none
    qd         TEXT NOT NULL DEFAULT '',             -- channel tag at sign-up
    created    TEXT NOT NULL
);
CREATE INDEX users_by_parent ON users(parent_id);

CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,                     -- SHA-256 of the token
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created    INTEGER NOT NULL
);
CREATE INDEX sessions_by_user ON sessions(user_id);

CREATE TABLE books (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    jzbname    TEXT NOT NULL,
    jzbother   TEXT NOT NULL DEFAULT '',
    jzbsort    INTEGER NOT NULL DEFAULT 0,
    UNIQUE (owner_id, jzbnum)
);

CREATE TABLE book_members (
    book_id    INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    UNIQUE (book_id, user_id)
);

CREATE TABLE journal (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),
    jid        TEXT NOT NULL DEFAULT '',
    jdate      TEXT NOT NULL,
    jleixing   TEXT NOT NULL DEFAULT '',
    jbank      TEXT NOT NULL DEFAULT '',
    jmoney     INTEGER NOT NULL,                     -- cents; expenses negative
    jcom       TEXT NOT NULL DEFAULT '',
    jxiangmu   TEXT NOT NULL DEFAULT '',
    jmark      TEXT NOT NULL DEFAULT '',
    jother1    TEXT NOT NULL DEFAULT '',
    jother2    TEXT NOT NULL DEFAULT '',
    jpicjson   TEXT NOT NULL DEFAULT '[]',
    jfid       TEXT NOT NULL DEFAULT '',             -- yid of the settled receivable/payable
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL
);
CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate);
CREATE INDEX journal_by_jfid ON journal(owner_id, jfid);

CREATE TABLE ysyf (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),  -- receivable or payable
    yid        TEXT NOT NULL,
    ydate      TEXT NOT NULL,
    ylastdate  TEXT NOT NULL,
    yleixing   TEXT NOT NULL DEFAULT '',
    ycom       TEXT NOT NULL DEFAULT '',
    ymoney     INTEGER NOT NULL,                     -- cents
    yxiangmu   TEXT NOT NULL DEFAULT '',
    ypeople    TEXT NOT NULL DEFAULT '',
    yother1    TEXT NOT NULL DEFAULT '',
    ypicjson   TEXT NOT NULL DEFAULT '[]',
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL,
    UNIQUE (owner_id, yid)
);
CREATE INDEX ysyf_by_book ON ysyf(owner_id, jzbnum, fs2z, ydate);

CREATE TABLE fenlei (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    ftype      TEXT NOT NULL,                        -- kind of list, such as "srleixing"
    fname      TEXT NOT NULL,
    fuser      TEXT NOT NULL
);
CREATE INDEX fenlei_by_kind ON fenlei(owner_id, jzbnum, ftype);

CREATE TABLE pictures (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    xfile      TEXT NOT NULL UNIQUE,                 -- object path on the picture service
    stored     TEXT NOT NULL,                        -- file name in the data folder
    bytes      INTEGER NOT NULL,
    created    TEXT NOT NULL
);

CREATE TABLE meta (
    key        TEXT PRIMARY KEY,
    value      TEXT NOT NULL
);
)sql";

// Version 2: the journal's book index carries the id, the amount and every
// text column that the keyword and the conditions look at. A page in date
// order with ties by id, the sums of a date range and the keyword's scan
// then walk the index alone; only the rows of the page are read from the
// table.
const char *const kSchemaV2 = R"sql(
DROP INDEX journal_by_book;
CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate, id, jmoney, jid, jleixing, jbank, jcom,
                                        jxiangmu, jmark, jother1, jother2, fname);
)sql";

// Version 3: a receivable's or payable's number is unique within its book
// (it was unique within the account).
const char *const kSchemaV3 = R"sql(
CREATE TABLE ysyf_v3 (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),  -- receivable or payable
    yid        TEXT NOT NULL,
    ydate      TEXT NOT NULL,
    ylastdate  TEXT NOT NULL,
    yleixing   TEXT NOT NULL DEFAULT '',
    ycom       TEXT NOT NULL DEFAULT '',
    ymoney     INTEGER NOT NULL,                     -- cents
    yxiangmu   TEXT NOT NULL DEFAULT '',
    ypeople    TEXT NOT NULL DEFAULT '',
    yother1    TEXT NOT NULL DEFAULT '',
    ypicjson   TEXT NOT NULL DEFAULT '[]',
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL,
    UNIQUE (owner_id, jzbnum, yid)
);
INSERT INTO ysyf_v3 SELECT id, owner_id, jzbnum, fs2z, yid, ydate, ylastdate, yleixing, ycom, ymoney, yxiangmu,
                           ypeople, yother1, ypicjson, fuser, fname, created FROM ysyf;
DROP TABLE ysyf;
ALTER TABLE ysyf_v3 RENAME TO ysyf;
CREATE INDEX ysyf_by_book ON ysyf(owner_id, jzbnum, fs2z, ydate);
)sql";

// Version 4:
// - Entries and receivables/payables keep their maker's user id beside its
//   login name ("fuser"). A maker that is removed leaves NULL, which matches
//   no user, so a later user of the same name is not the maker. Existing
//   rows get the user of their account that carries the name now.
// - Sessions keep when they were last used (seconds since the epoch), so
//   that unused ones end; existing ones count as used at the migration.
const char *const kSchemaV4 = R"sql(
ALTER TABLE journal ADD COLUMN fuser_id INTEGER REFERENCES users(id) ON DELETE SET NULL;
UPDATE journal SET fuser_id = (SELECT u.id FROM users u WHERE u.suser = journal.fuser COLLATE BINARY
                                   AND (u.id = journal.owner_id OR u.parent_id = journal.owner_id));
CREATE INDEX journal_by_maker ON journal(fuser_id);

ALTER TABLE ysyf ADD COLUMN fuser_id INTEGER REFERENCES users(id) ON DELETE SET NULL;
UPDATE ysyf SET fuser_id = (SELECT u.id FROM users u WHERE u.suser = ysyf.fuser COLLATE BINARY
                                AND (u.id = ysyf.owner_id OR u.parent_id = ysyf.owner_id));
CREATE INDEX ysyf_by_maker ON ysyf(fuser_id);

ALTER TABLE sessions ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;
CREATE INDEX sessions_by_last_use ON sessions(last_used);
)sql";

// Version 5: the record of every stored picture says who uploaded it and
// which entry holds it (kind and id, with the entry's book), or none while
// it is a fresh upload, and when it was last written (seconds since the
// epoch), so that fresh uploads no entry takes are collected. Existing
// pictures start fresh, written at the migration; migratePictureHolders() then gives
// each one named by an entry's attachment list to the first such entry.
const char *const kSchemaV5 = R"sql(
CREATE TABLE pictures_v5 (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    xfile      TEXT NOT NULL UNIQUE,                 -- object path on the picture service
    stored     TEXT NOT NULL,                        -- file name in the data folder
    bytes      INTEGER NOT NULL,
    created    TEXT NOT NULL,                        -- local time of the last write
    user_id    INTEGER REFERENCES users(id) ON DELETE SET NULL, -- who uploaded it
    held_kind  TEXT CHECK (held_kind IN ('journal', 'ysyf')),   -- the holding entry; NULL while fresh
    held_id    INTEGER,
    jzbnum     TEXT,                                 -- the holding entry's book
    written    INTEGER NOT NULL DEFAULT 0,           -- seconds since the epoch of the last write
    CHECK ((held_kind IS NULL) = (held_id IS NULL))
);
INSERT INTO pictures_v5 (id, owner_id, xfile, stored, bytes, created, written)
    SELECT id, owner_id, xfile, stored, bytes, created, 0 FROM pictures;
DROP TABLE pictures;
ALTER TABLE pictures_v5 RENAME TO pictures;
CREATE INDEX pictures_by_holder ON pictures(held_kind, held_id);
CREATE INDEX pictures_by_book ON pictures(owner_id, jzbnum);
CREATE INDEX pictures_fresh ON pictures(written) WHERE held_kind IS NULL;
)sql";

// Version 6: ids are never handed on. Users, sessions (which get an id of
// their own; picture values name it) and pictures take ids above every id
// the table ever held (AUTOINCREMENT); every existing id is kept.
// migrateTwinPictures() then gives each further entry that names a picture
// another entry holds its own copy.
const char *const kSchemaV6 = R"sql(
CREATE TABLE users_v6 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    suser      TEXT NOT NULL UNIQUE COLLATE NOCASE,  -- login name
    sname      TEXT NOT NULL DEFAULT '',             -- the person's name
    pwhash     TEXT NOT NULL,                        -- PBKDF2 record
    email      TEXT NOT NULL DEFAULT '',             -- security e-mail
    parent_id  INTEGER REFERENCES users(id) ON DELETE CASCADE, -- NULL: administrator
    sauth      TEXT NOT NULL DEFAULT 'x',            -- sub-user rights codes joined with ",", "x" for none
    qd         TEXT NOT NULL DEFAULT '',             -- channel tag at sign-up
    created    TEXT NOT NULL
);
INSERT INTO users_v6 (id, suser, sname, pwhash, email, parent_id, sauth, qd, created)
    SELECT id, suser, sname, pwhash, email, parent_id, sauth, qd, created FROM users;
DROP TABLE users;
ALTER TABLE users_v6 RENAME TO users;
CREATE INDEX users_by_parent ON users(parent_id);

CREATE TABLE sessions_v6 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    token_hash TEXT NOT NULL UNIQUE,                 -- SHA-256 of the token
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created    INTEGER NOT NULL,
    last_used  INTEGER NOT NULL DEFAULT 0            -- seconds since the epoch
);
INSERT INTO sessions_v6 (id, token_hash, user_id, created, last_used)
    SELECT rowid, token_hash, user_id, created, last_used FROM sessions;
DROP TABLE sessions;
ALTER TABLE sessions_v6 RENAME TO sessions;
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE INDEX sessions_by_last_use ON sessions(last_used);

CREATE TABLE pictures_v6 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    xfile      TEXT NOT NULL UNIQUE,                 -- object path on the picture service
    stored     TEXT NOT NULL,                        -- file name in the data folder
    bytes      INTEGER NOT NULL,
    created    TEXT NOT NULL,                        -- local time of the last write
    user_id    INTEGER REFERENCES users(id) ON DELETE SET NULL, -- who uploaded it
    held_kind  TEXT CHECK (held_kind IN ('journal', 'ysyf')),   -- the holding entry; NULL while fresh
    held_id    INTEGER,
    jzbnum     TEXT,                                 -- the holding entry's book
    written    INTEGER NOT NULL DEFAULT 0,           -- seconds since the epoch of the last write
    CHECK ((held_kind IS NULL) = (held_id IS NULL))
);
INSERT INTO pictures_v6 (id, owner_id, xfile, stored, bytes, created, user_id, held_kind, held_id, jzbnum, written)
    SELECT id, owner_id, xfile, stored, bytes, created, user_id, held_kind, held_id, jzbnum, written FROM pictures;
DROP TABLE pictures;
ALTER TABLE pictures_v6 RENAME TO pictures;
CREATE INDEX pictures_by_holder ON pictures(held_kind, held_id);
CREATE INDEX pictures_by_book ON pictures(owner_id, jzbnum);
CREATE INDEX pictures_fresh ON pictures(written) WHERE held_kind IS NULL;
)sql";

// Version 7 (one step, migrateListTotals()): what a list page and the
// statistics read in place of a scan of the whole book, kept by triggers in
// the transaction of every insert, update and delete of a journal entry or
// a receivable or payable, however it is made:
// - journal_search: per entry, in list order (book, side, date, id), its
//   amount and its nine searched texts joined with a NUL byte, which no
//   stored text holds, so that a keyword never matches across two fields;
// - journal_days: count and sum of entries per book, side and day;
// - journal_groups: count and sum per book, grouping column, group, day and
//   side, for the statistics by category, account, counterpart, tag and
//   project;
// - book_writes: a number that every write to a book's entries,
//   receivables or payables raises, which tells a kept page state that it
//   is out of date.
const char *const kListTotalTables = R"sql(
CREATE TABLE journal_search (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL,
    jdate      TEXT NOT NULL,
    id         INTEGER NOT NULL,
    jmoney     INTEGER NOT NULL,
    jtext      TEXT NOT NULL,
    PRIMARY KEY (owner_id, jzbnum, fs2z, jdate, id)
) WITHOUT ROWID;
CREATE TABLE journal_days (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL,
    jdate      TEXT NOT NULL,
    n          INTEGER NOT NULL,
    total      INTEGER NOT NULL,
    PRIMARY KEY (owner_id, jzbnum, fs2z, jdate)
) WITHOUT ROWID;
CREATE TABLE journal_groups (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    kind       TEXT NOT NULL,                        -- the grouping column's name
    gkey       TEXT NOT NULL,                        -- its value
    jdate      TEXT NOT NULL,
    fs2z       TEXT NOT NULL,
    n          INTEGER NOT NULL,
    total      INTEGER NOT NULL,
    PRIMARY KEY (owner_id, jzbnum, kind, gkey, jdate, fs2z)
) WITHOUT ROWID;
CREATE TABLE book_writes (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    generation INTEGER NOT NULL,
    PRIMARY KEY (owner_id, jzbnum)
) WITHOUT ROWID;
)sql";

// Version 8 (migrateRecordIds()): journal entries, receivables and
// payables, lookup values and books take ids above every id their table
// ever held (AUTOINCREMENT), so that an id a client holds names one record
// for ever. Every row keeps its id and each table's sequence starts at its
// highest id; the tables get their indexes again, and the journal and the
// receivables their triggers (recreated by the step). Besides:
// - held_paths: every picture path an entry has held, kept by triggers on
//   the pictures, so that a path is never stored again as a fresh upload;
//   it starts with the held pictures and the names in the entries' lists;
// - pictures_by_stored: the record naming a file, for the collection of
//   files that no record names.
const char *const kSchemaV8 = R"sql(
CREATE TABLE books_v8 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    jzbname    TEXT NOT NULL,
    jzbother   TEXT NOT NULL DEFAULT '',
    jzbsort    INTEGER NOT NULL DEFAULT 0,
    UNIQUE (owner_id, jzbnum)
);
INSERT INTO books_v8 (id, owner_id, jzbnum, jzbname, jzbother, jzbsort)
    SELECT id, owner_id, jzbnum, jzbname, jzbother, jzbsort FROM books;
DROP TABLE books;
ALTER TABLE books_v8 RENAME TO books;

CREATE TABLE journal_v8 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),
    jid        TEXT NOT NULL DEFAULT '',
    jdate      TEXT NOT NULL,
    jleixing   TEXT NOT NULL DEFAULT '',
    jbank      TEXT NOT NULL DEFAULT '',
    jmoney     INTEGER NOT NULL,                     -- cents; expenses negative
    jcom       TEXT NOT NULL DEFAULT '',
    jxiangmu   TEXT NOT NULL DEFAULT '',
    jmark      TEXT NOT NULL DEFAULT '',
    jother1    TEXT NOT NULL DEFAULT '',
    jother2    TEXT NOT NULL DEFAULT '',
    jpicjson   TEXT NOT NULL DEFAULT '[]',
    jfid       TEXT NOT NULL DEFAULT '',             -- yid of the settled receivable/payable
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL,
    fuser_id   INTEGER REFERENCES users(id) ON DELETE SET NULL
);
INSERT INTO journal_v8 (id, owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jxiangmu, jmark,
                        jother1, jother2, jpicjson, jfid, fuser, fname, created, fuser_id)
    SELECT id, owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jxiangmu, jmark,
           jother1, jother2, jpicjson, jfid, fuser, fname, created, fuser_id FROM journal;
DROP TABLE journal;
ALTER TABLE journal_v8 RENAME TO journal;
CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate, id, jmoney, jid, jleixing, jbank, jcom,
                                        jxiangmu, jmark, jother1, jother2, fname);
CREATE INDEX journal_by_jfid ON journal(owner_id, jfid);
CREATE INDEX journal_by_maker ON journal(fuser_id);

CREATE TABLE ysyf_v8 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),  -- receivable or payable
    yid        TEXT NOT NULL,
    ydate      TEXT NOT NULL,
    ylastdate  TEXT NOT NULL,
    yleixing   TEXT NOT NULL DEFAULT '',
    ycom       TEXT NOT NULL DEFAULT '',
    ymoney     INTEGER NOT NULL,                     -- cents
    yxiangmu   TEXT NOT NULL DEFAULT '',
    ypeople    TEXT NOT NULL DEFAULT '',
    yother1    TEXT NOT NULL DEFAULT '',
    ypicjson   TEXT NOT NULL DEFAULT '[]',
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL,
    fuser_id   INTEGER REFERENCES users(id) ON DELETE SET NULL,
    UNIQUE (owner_id, jzbnum, yid)
);
INSERT INTO ysyf_v8 (id, owner_id, jzbnum, fs2z, yid, ydate, ylastdate, yleixing, ycom, ymoney, yxiangmu, ypeople,
                     yother1, ypicjson, fuser, fname, created, fuser_id)
    SELECT id, owner_id, jzbnum, fs2z, yid, ydate, ylastdate, yleixing, ycom, ymoney, yxiangmu, ypeople,
           yother1, ypicjson, fuser, fname, created, fuser_id FROM ysyf;
DROP TABLE ysyf;
ALTER TABLE ysyf_v8 RENAME TO ysyf;
CREATE INDEX ysyf_by_book ON ysyf(owner_id, jzbnum, fs2z, ydate);
CREATE INDEX ysyf_by_maker ON ysyf(fuser_id);

CREATE TABLE fenlei_v8 (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    ftype      TEXT NOT NULL,                        -- kind of list, such as "srleixing"
    fname      TEXT NOT NULL,
    fuser      TEXT NOT NULL
);
INSERT INTO fenlei_v8 (id, owner_id, jzbnum, ftype, fname, fuser)
    SELECT id, owner_id, jzbnum, ftype, fname, fuser FROM fenlei;
DROP TABLE fenlei;
ALTER TABLE fenlei_v8 RENAME TO fenlei;
CREATE INDEX fenlei_by_kind ON fenlei(owner_id, jzbnum, ftype);

CREATE TABLE held_paths (
    xfile      TEXT PRIMARY KEY                      -- a path an entry has held
) WITHOUT ROWID;
INSERT OR IGNORE INTO held_paths (xfile) SELECT xfile FROM pictures WHERE held_kind IS NOT NULL;
CREATE TRIGGER pictures_held_insert AFTER INSERT ON pictures WHEN new.held_kind IS NOT NULL BEGIN
    INSERT OR IGNORE INTO held_paths (xfile) VALUES (new.xfile);
END;
CREATE TRIGGER pictures_held_update AFTER UPDATE OF held_kind ON pictures WHEN new.held_kind IS NOT NULL BEGIN
    INSERT OR IGNORE INTO held_paths (xfile) VALUES (new.xfile);
END;
CREATE INDEX pictures_by_stored ON pictures(stored);
)sql";

// The searched texts of a journal row as one text; `row` is "new.", "old."
// or "" (the table's own columns).
// vemo_contains(keyword, text, ...): 1 when one of the texts holds the
// keyword's bytes, else 0 (an empty keyword is in every text). For valid
// UTF-8 this is instr(text, keyword) > 0 on any of them.
void containsFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const auto *keyword = static_cast<const char *>(sqlite3_value_blob(argv[0]));
    const size_t keywordBytes = size_t(sqlite3_value_bytes(argv[0]));
    for (int i = 1; i < argc; ++i) {
        const auto *text = static_cast<const char *>(sqlite3_value_blob(argv[i]));
        const size_t bytes = size_t(sqlite3_value_bytes(argv[i]));
        if (keywordBytes == 0 || (text && bytes >= keywordBytes && memmem(text, bytes, keyword, keywordBytes))) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

std::string searchTextOf(const std::string &row)
{
    std::string sql;
    for (const std::string_view column : Database::kSearchedJournalColumns)
        sql += (sql.empty() ? "" : " || X'00' || ") + row + std::string(column);
    return sql;
}

// Statements that count a journal row into the kept tables, or out of them.
std::string keptRowAdded(const std::string &r)
{
    std::string sql = "INSERT INTO journal_search (owner_id, jzbnum, fs2z, jdate, id, jmoney, jtext) VALUES (" + r
                      + "owner_id, " + r + "jzbnum, " + r + "fs2z, " + r + "jdate, " + r + "id, " + r + "jmoney, "
                      + searchTextOf(r) + ");\n";
    sql += "INSERT INTO journal_days (owner_id, jzbnum, fs2z, jdate, n, total) VALUES (" + r + "owner_id, " + r
           + "jzbnum, " + r + "fs2z, " + r + "jdate, 1, " + r
           + "jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;\n";
    for (const std::string_view view : Database::kGroupedJournalColumns) {
        const std::string column(view);
        sql += "INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (" + r
               + "owner_id, " + r + "jzbnum, '" + column + "', " + r + column + ", " + r + "jdate, " + r + "fs2z, 1, "
               + r + "jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;\n";
    }
    return sql;
}

std::string keptRowRemoved(const std::string &r)
{
    const std::string book = "owner_id = " + r + "owner_id AND jzbnum = " + r + "jzbnum AND ";
    const std::string day = book + "fs2z = " + r + "fs2z AND jdate = " + r + "jdate";
    std::string sql = "DELETE FROM journal_search WHERE " + day + " AND id = " + r + "id;\n";
    sql += "UPDATE journal_days SET n = n - 1, total = total - " + r + "jmoney WHERE " + day + ";\n";
    sql += "DELETE FROM journal_days WHERE " + day + " AND n = 0;\n";
    for (const std::string_view view : Database::kGroupedJournalColumns) {
        const std::string column(view);
        const std::string group = day + " AND kind = '" + column + "' AND gkey = " + r + column;
        sql += "UPDATE journal_groups SET n = n - 1, total = total - " + r + "jmoney WHERE " + group + ";\n";
        sql += "DELETE FROM journal_groups WHERE " + group + " AND n = 0;\n";
    }
    return sql;
}

std::string bookWritten(const std::string &r)
{
    return "INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (" + r + "owner_id, " + r
           + "jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;\n";
}

} // namespace

sqlite3_stmt *StatementCache::take(sqlite3 *db, std::string_view sql)
{
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt *statement = it->statement;
            m_kept.erase(std::next(it).base());
            return statement;
        }
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw DatabaseError(sqlite3_errmsg(db));
    }
    return statement;
}

void StatementCache::give(std::string sql, sqlite3_stmt *statement) noexcept
{
    if (!statement) // the text held no statement
        return;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (const Kept &k : m_kept) {
        if (k.sql == sql) { // a second copy, from a nested use
            sqlite3_finalize(statement);
            return;
        }
    }
    try {
        if (m_kept.size() >= kCapacity) {
            sqlite3_finalize(m_kept.front().statement);
            m_kept.erase(m_kept.begin());
        }
        m_kept.push_back({std::move(sql), statement});
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

void StatementCache::clear() noexcept
{
    for (const Kept &k : m_kept)
        sqlite3_finalize(k.statement);
    m_kept.clear();
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        throw DatabaseError(sqlite3_errmsg(db));
    }
}

Statement::Statement(const std::shared_ptr<StatementCache> &cache, sqlite3 *db, std::string_view sql)
    : m_db(db), m_stmt(cache->take(db, sql)), m_cache(cache), m_sql(sql)
{
}

Statement::~Statement()
{
    if (const std::shared_ptr<StatementCache> cache = m_cache.lock())
        cache->give(std::move(m_sql), m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(m_db));
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(m_db));
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(m_db));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DatabaseError(sqlite3_errmsg(m_db));
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

void Statement::run()
{
    while (step()) {
    }
}

std::int64_t Statement::intAt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::textAt(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

void WriterQueue::enter()
{
    std::optional<OwnWait> wait; // marks the worker's wait; ends after the lock
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_next++;
    if (m_serving != ticket) {
        wait.emplace();
        m_turn.wait(lock, [&] { return m_serving == ticket; });
    }
}

void WriterQueue::leave()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_serving;
    }
    m_turn.notify_all();
}

void ReadGate::enter()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_closed; });
    ++m_open;
}

void ReadGate::leave()
{
    {
        std::lock_guard lock(m_mutex);
        --m_open;
    }
    m_changed.notify_all();
}

void ReadGate::drained(const std::function<void()> &f)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_closed; });
    m_closed = true;
    m_changed.wait(lock, [&] { return m_open == 0; });
    lock.unlock();
    try {
        f();
    } catch (...) {
        lock.lock();
        m_closed = false;
        lock.unlock();
        m_changed.notify_all();
        throw;
    }
    lock.lock();
    m_closed = false;
    lock.unlock();
    m_changed.notify_all();
}

Database::Database(const std::string &path, WriterQueue *writers, ReadGate *readers)
    : m_path(path), m_writers(writers), m_readers(readers)
{
    // The file is the owner's alone; SQLite gives its -wal and -shm files
    // the same mode.
    createPrivateFile(path);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "cannot open database";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(why);
    }
    sqlite3_busy_timeout(m_db, kBusyMilliseconds);
    sqlite3_extended_result_codes(m_db, 1);
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    // A WAL file that a long reader let grow is cut back to this after the
    // next checkpoint.
    execScript(("PRAGMA journal_size_limit=" + std::to_string(kMaxWalBytes)).c_str());
    // No map of the file: every write elsewhere makes a connection drop its
    // map and fault the whole file in again, in each of the workers, under
    // one lock of the process. Pages come from the system's file cache into
    // a cache of 4 MiB a connection (which a write elsewhere empties too).
    execScript("PRAGMA mmap_size=0; PRAGMA cache_size=-4096;");
    registerFunctions();
    // Tables are rebuilt with the foreign keys off, so that dropping the old
    // one removes nothing that refers to it.
    migrate();
    execScript("PRAGMA foreign_keys=ON;");
}

Database::~Database()
{
    m_statements->clear();
    // A statement still out closes the connection when it is finalized.
    sqlite3_close_v2(m_db);
}

void Database::execScript(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "SQL error";
        sqlite3_free(error);
        throw DatabaseError(why);
    }
}

int Database::schemaVersion() const
{
    Statement st(m_db, "PRAGMA user_version");
    return st.step() ? int(st.intAt(0)) : 0;
}

void Database::migrate()
{
    // A connection to a file of this version opens without the write lock.
    if (schemaVersion() == kSchemaVersion)
        return;
    Transaction tx(*this);
    const int version = schemaVersion();
    if (version > kSchemaVersion)
        throw DatabaseError("database schema is newer than this program");
    if (version < 1)
        execScript(kSchemaV1);
    if (version < 2)
        execScript(kSchemaV2);
    if (version < 3)
        execScript(kSchemaV3);
    const std::int64_t now = nowSeconds();
    if (version < 4) {
        execScript(kSchemaV4);
        prepare("UPDATE sessions SET last_used = ?1").bind(1, now).run();
    }
    if (version < 5) {
        execScript(kSchemaV5);
        prepare("UPDATE pictures SET written = ?1").bind(1, now).run();
        migratePictureHolders();
    }
    std::vector<std::string> copies;
    try {
        if (version < 6) {
            execScript(kSchemaV6);
            migrateTwinPictures(now, copies);
        }
        if (version < 7)
            migrateListTotals();
        if (version < 8)
            migrateRecordIds();
        // Later versions add their steps here: if (version < 9) ...
        if (version != kSchemaVersion)
            execScript(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        tx.commit();
    } catch (...) {
        for (const std::string &file : copies)
            std::filesystem::remove(file);
        throw;
    }
}

void Database::migratePictureHolders()
{
    // Journal entries first, then receivables and payables, each in the
    // order they were made: the first entry naming a picture holds it.
    const char *const holders[][2] = {
        {kHeldByJournal, "SELECT id, owner_id, jzbnum, jpicjson FROM journal WHERE jpicjson <> '[]' ORDER BY id"},
        {kHeldByYsyf, "SELECT id, owner_id, jzbnum, ypicjson FROM ysyf WHERE ypicjson <> '[]' ORDER BY id"},
    };
    Statement hold = prepare("UPDATE pictures SET held_kind = ?1, held_id = ?2, jzbnum = ?3 "
                             "WHERE xfile = ?4 AND owner_id = ?5 AND held_kind IS NULL");
    for (const auto &[kind, sql] : holders) {
        Statement st = prepare(sql);
        while (st.step()) {
            for (const std::string &name : attachmentNames(st.textAt(3))) {
                hold.bind(1, kind).bind(2, st.intAt(0)).bind(3, st.textAt(2)).bind(4, name).bind(5, st.intAt(1));
                hold.run();
                hold.reset();
            }
        }
    }
}

void Database::migrateTwinPictures(std::int64_t now, std::vector<std::string> &copies)
{
    namespace fs = std::filesystem;
    const fs::path dataDir = fs::path(m_path).parent_path();
    struct Entry {
        const char *kind;
        const char *update;
        std::int64_t id, owner;
        std::string jzbnum, json;
    };
    // Journal entries first, then receivables and payables, each in the
    // order they were made: the first entry naming a picture keeps it.
    std::vector<Entry> entries;
    const char *const sources[][3] = {
        {kHeldByJournal, "SELECT id, owner_id, jzbnum, jpicjson FROM journal WHERE jpicjson <> '[]' ORDER BY id",
         "UPDATE journal SET jpicjson = ?1 WHERE id = ?2"},
        {kHeldByYsyf, "SELECT id, owner_id, jzbnum, ypicjson FROM ysyf WHERE ypicjson <> '[]' ORDER BY id",
         "UPDATE ysyf SET ypicjson = ?1 WHERE id = ?2"},
    };
    for (const auto &[kind, select, update] : sources) {
        Statement st = prepare(select);
        while (st.step())
            entries.push_back({kind, update, st.intAt(0), st.intAt(1), st.textAt(2), st.textAt(3)});
    }

    Statement find = prepare("SELECT coalesce(held_kind, ''), coalesce(held_id, 0), stored, bytes, user_id "
                             "FROM pictures WHERE xfile = ?1 AND owner_id = ?2");
    Statement hold = prepare("UPDATE pictures SET held_kind = ?1, held_id = ?2, jzbnum = ?3 WHERE xfile = ?4");
    Statement copy = prepare("INSERT INTO pictures (owner_id, xfile, stored, bytes, created, user_id, held_kind, "
                             "held_id, jzbnum, written) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    const std::string created = nowText();
    for (const Entry &e : entries) {
        Json list = Json::parse(e.json, nullptr, false);
        if (!list.is_array())
            continue;
        std::map<std::string, std::string> renamed; // a picture named twice gets one copy
        for (Json &item : list) {
            if (!item.is_object() || !item.contains("picname") || !item["picname"].is_string())
                continue;
            const std::string name = item["picname"].get<std::string>();
            if (const auto done = renamed.find(name); done != renamed.end()) {
                item["picname"] = done->second;
                continue;
            }
            find.bind(1, name).bind(2, e.owner);
            const bool found = find.step();
            const std::string heldKind = found ? find.textAt(0) : std::string();
            const std::int64_t heldId = found ? find.intAt(1) : 0;
            const std::string stored = found ? find.textAt(2) : std::string();
            const std::int64_t bytes = found ? find.intAt(3) : 0;
            const bool uploader = found && !find.isNull(4);
            const std::int64_t uploaderId = uploader ? find.intAt(4) : 0;
            find.reset();
            if (!found || (heldKind == e.kind && heldId == e.id))
                continue;
            if (heldKind.empty()) {
                hold.bind(1, e.kind).bind(2, e.id).bind(3, e.jzbnum).bind(4, name).run();
                hold.reset();
                continue;
            }
            // Held by another entry: this one gets a copy at a path of its own.
            const std::string account = name.substr(0, name.find('/'));
            const std::string copyName = account + "/" + randomHex(16);
            const std::string copyStored = "pics/" + copyName;
            const fs::path from = dataDir / stored, to = dataDir / copyStored;
            std::error_code ec;
            if (fs::exists(from, ec)) {
                makePrivateFolder((dataDir / "pics").string());
                makePrivateFolder(to.parent_path().string());
                if (!copyPrivateFile(from.string(), to.string()))
                    throw DatabaseError("cannot copy the picture " + stored);
                copies.push_back(to.string());
                crashPoint("picture-copied");
            }
            copy.bind(1, e.owner).bind(2, copyName).bind(3, copyStored).bind(4, bytes).bind(5, created);
            if (uploader)
                copy.bind(6, uploaderId);
            else
                copy.bindNull(6);
            copy.bind(7, e.kind).bind(8, e.id).bind(9, e.jzbnum).bind(10, now).run();
            copy.reset();
            renamed.emplace(name, copyName);
            item["picname"] = copyName;
        }
        if (!renamed.empty())
            prepare(e.update).bind(1, list.dump(-1, ' ', false, Json::error_handler_t::replace)).bind(2, e.id).run();
    }
}

void Database::registerFunctions()
{
    if (sqlite3_create_function_v2(m_db, "vemo_contains", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, containsFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(m_db));
}

void Database::migrateListTotals()
{
    execScript(kListTotalTables);
    createKeptTriggers();

    // Built from the rows there are.
    std::string build = "INSERT INTO journal_search (owner_id, jzbnum, fs2z, jdate, id, jmoney, jtext) "
                        "SELECT owner_id, jzbnum, fs2z, jdate, id, jmoney, " + searchTextOf("") + " FROM journal;\n";
    build += "INSERT INTO journal_days (owner_id, jzbnum, fs2z, jdate, n, total) SELECT owner_id, jzbnum, fs2z, jdate, "
             "count(*), sum(jmoney) FROM journal GROUP BY owner_id, jzbnum, fs2z, jdate;\n";
    for (const std::string_view view : kGroupedJournalColumns) {
        const std::string column(view);
        build += "INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) SELECT owner_id, "
                 "jzbnum, '" + column + "', " + column + ", jdate, fs2z, count(*), sum(jmoney) FROM journal "
                 "GROUP BY owner_id, jzbnum, " + column + ", jdate, fs2z;\n";
    }
    execScript(build.c_str());
}

void Database::createKeptTriggers()
{
    std::string triggers = "CREATE TRIGGER journal_kept_insert AFTER INSERT ON journal BEGIN\n" + keptRowAdded("new.")
                           + bookWritten("new.") + "END;\n";
    triggers += "CREATE TRIGGER journal_kept_delete AFTER DELETE ON journal BEGIN\n" + keptRowRemoved("old.")
                + bookWritten("old.") + "END;\n";
    triggers += "CREATE TRIGGER journal_kept_update AFTER UPDATE ON journal BEGIN\n" + keptRowRemoved("old.")
                + keptRowAdded("new.") + bookWritten("old.") + bookWritten("new.") + "END;\n";
    for (const char *event : {"INSERT", "DELETE", "UPDATE"}) {
        const std::string row = std::string(event) == "DELETE" ? "old." : "new.";
        triggers += std::string("CREATE TRIGGER ysyf_written_") + event + " AFTER " + event + " ON ysyf BEGIN\n"
                    + bookWritten(row) + (std::string(event) == "UPDATE" ? bookWritten("old.") : "") + "END;\n";
    }
    execScript(triggers.c_str());
}

void Database::migrateRecordIds()
{
    execScript(kSchemaV8);
    // Dropping the old tables dropped their triggers.
    createKeptTriggers();
    // The paths the entries' lists name, also those whose pictures are gone.
    Statement held = prepare("INSERT OR IGNORE INTO held_paths (xfile) VALUES (?1)");
    for (const char *sql :
         {"SELECT jpicjson FROM journal WHERE jpicjson <> '[]'", "SELECT ypicjson FROM ysyf WHERE ypicjson <> '[]'"}) {
        Statement st = prepare(sql);
        while (st.step()) {
            for (const std::string &name : attachmentNames(st.textAt(0))) {
                held.bind(1, name).run();
                held.reset();
            }
        }
    }
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

Database::Transaction::Transaction(Database &db) : m_db(db)
{
    if (m_db.m_writers)
        m_db.m_writers->enter();
    try {
        m_db.execScript("BEGIN IMMEDIATE");
    } catch (...) {
        if (m_db.m_writers)
            m_db.m_writers->leave();
        throw;
    }
}

Database::Transaction::~Transaction()
{
    if (!m_done) {
        char *error = nullptr;
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, &error);
        sqlite3_free(error);
    }
    if (m_db.m_writers)
        m_db.m_writers->leave();
}

Database::ReadTransaction::ReadTransaction(Database &db) : m_db(db)
{
    if (m_db.m_readers)
        m_db.m_readers->enter();
    try {
        m_db.execScript("BEGIN");
    } catch (...) {
        if (m_db.m_readers)
            m_db.m_readers->leave();
        throw;
    }
}

Database::ReadTransaction::~ReadTransaction()
{
    char *error = nullptr;
    sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, &error);
    sqlite3_free(error);
    if (m_db.m_readers)
        m_db.m_readers->leave();
}

void Database::Transaction::commit()
{
    m_db.execScript("COMMIT");
    m_done = true;
    // Readers that overlap one another keep every checkpoint from reaching
    // the WAL's start, and it grows with each write. Past its cut size it is
    // cut back here, in this writer's turn, once the readers in flight are
    // done; new ones wait meanwhile.
    std::error_code ec;
    const auto walBytes = std::filesystem::file_size(m_db.m_path + "-wal", ec);
    if (m_db.m_readers && !ec && walBytes > std::uintmax_t(kWalCutBytes))
        m_db.m_readers->drained([this] {
            // A read outside the gate (a single statement) ends within moments;
            // the writers do not wait longer than that for it.
            sqlite3_busy_timeout(m_db.m_db, 250);
            sqlite3_wal_checkpoint_v2(m_db.m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            sqlite3_busy_timeout(m_db.m_db, kBusyMilliseconds);
        });
}

} // namespace vemo::service
