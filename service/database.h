#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::service {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The prepared statements of one connection, kept by their SQL text for
// the next use, the most recently used last. A statement in use is out of
// it, so that the same text may run nested.
class StatementCache {
public:
    static constexpr size_t kCapacity = 48;

    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The statement for sql: a kept one, else prepared anew. Throws.
    sqlite3_stmt *take(sqlite3 *db, std::string_view sql);
    // Back for the next use, reset and without its values; past the
    // capacity the least recently used is finalized.
    void give(std::string sql, sqlite3_stmt *statement) noexcept;
    void clear() noexcept;

private:
    struct Kept {
        std::string sql;
        sqlite3_stmt *statement;
    };
    std::vector<Kept> m_kept;
};

// One prepared statement; values are always bound, never spliced into SQL.
class Statement {
public:
    // Prepared for this use alone.
    Statement(sqlite3 *db, const char *sql);
    // Taken from the cache and given back when done, if the cache is
    // still there then.
    Statement(const std::shared_ptr<StatementCache> &cache, sqlite3 *db, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, std::string_view text);
    Statement &bind(int index, std::int64_t value);
    Statement &bindNull(int index);

    // Next row: true while there is one. Throws on an error.
    bool step();
    // Runs to the end (for writes).
    void run();
    // Back to the start, keeping the bound values, to run again.
    void reset();

    std::int64_t intAt(int column) const;
    std::string textAt(int column) const;
    bool isNull(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::weak_ptr<StatementCache> m_cache;
    std::string m_sql; // the cache's key
};

// The writers of one database file in one process, admitted one at a time
// in the order they came: a writer waits its turn, never fails for another.
class WriterQueue {
public:
    void enter();
    void leave();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;    // the ticket the next writer draws
    std::uint64_t m_serving = 0; // the ticket that may write
};

// The read transactions of one database file in one process. While the
// WAL file is cut back, new ones wait at the gate for the few moments the
// ones in flight take to end, so that the checkpoint is not kept from the
// file's start by readers that keep coming.
class ReadGate {
public:
    void enter();
    void leave();
    // Closes the gate, waits until no read transaction is open, runs `f`
    // and opens the gate again.
    void drained(const std::function<void()> &f);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_open = 0; // read transactions in flight
    bool m_closed = false;
};

// The service's SQLite file, WAL journal, foreign keys on. A connection
// without SQLite's own locks: one thread at a time uses it.
class Database {
public:
    static constexpr int kSchemaVersion = 8;
    // The journal's columns a keyword looks in, and those the statistics
    // keep sums per group of.
    static constexpr std::string_view kSearchedJournalColumns[] = {"jid",   "jleixing", "jbank",   "jcom", "jxiangmu",
                                                                   "jmark", "jother1",  "jother2", "fname"};
    static constexpr std::string_view kGroupedJournalColumns[] = {"jleixing", "jbank", "jcom", "jmark", "jxiangmu"};
    // What the WAL file keeps of its size after a checkpoint.
    static constexpr std::int64_t kMaxWalBytes = 32 << 20;
    // Past this size after a commit, the WAL file is cut back to nothing
    // once the read transactions in flight have ended (with a ReadGate).
    static constexpr std::int64_t kWalCutBytes = 48 << 20;

    // Write transactions take their turn in `writers`, and read
    // transactions pass `readers`, when given.
    explicit Database(const std::string &path, WriterQueue *writers = nullptr, ReadGate *readers = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return m_db; }
    // Kept prepared between uses.
    Statement prepare(std::string_view sql) const { return Statement(m_statements, m_db, sql); }
    std::int64_t lastInsertId() const;
    int schemaVersion() const;

    // BEGIN IMMEDIATE ... COMMIT, once the writers before it are done;
    // rolled back when not committed. The turn lasts until the object goes,
    // so that what follows a commit (files put in place) keeps its order.
    class Transaction {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        Database &m_db;
        bool m_done = false;
    };

    // BEGIN (deferred) ... ROLLBACK: reads that see one state of the file
    // without holding the write lock.
    class ReadTransaction {
    public:
        explicit ReadTransaction(Database &db);
        ~ReadTransaction();

    private:
        Database &m_db;
    };

private:
    void execScript(const char *sql);
    void migrate();
    void migratePictureHolders();
    // Copies of the pictures held by one entry and named by another; the
    // files it wrote go to `copies`.
    void migrateTwinPictures(std::int64_t now, std::vector<std::string> &copies);
    void migrateListTotals();
    // The triggers that keep the journal's totals and the books' write
    // numbers.
    void createKeptTriggers();
    void migrateRecordIds();
    void registerFunctions();

    std::string m_path;
    sqlite3 *m_db = nullptr;
    std::shared_ptr<StatementCache> m_statements = std::make_shared<StatementCache>();
    WriterQueue *m_writers = nullptr;
    ReadGate *m_readers = nullptr;
};

} // namespace vemo::service
