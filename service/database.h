#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vemo::service {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One prepared statement; values are always bound, never spliced into SQL.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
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
};

// The service's SQLite file, WAL journal, foreign keys on.
class Database {
public:
    static constexpr int kSchemaVersion = 6;
    // The journal's columns a keyword looks in, and those the statistics
    // keep sums per group of.
    static constexpr std::string_view kSearchedJournalColumns[] = {"jid",   "jleixing", "jbank",   "jcom", "jxiangmu",
                                                                   "jmark", "jother1",  "jother2", "fname"};
    static constexpr std::string_view kGroupedJournalColumns[] = {"jleixing", "jbank", "jcom", "jmark", "jxiangmu"};
    // What the WAL file keeps of its size after a checkpoint.
    static constexpr std::int64_t kMaxWalBytes = 32 << 20;

    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return m_db; }
    Statement prepare(const char *sql) const { return Statement(m_db, sql); }
    std::int64_t lastInsertId() const;
    int schemaVersion() const;

    // BEGIN IMMEDIATE ... COMMIT; rolled back when not committed.
    class Transaction {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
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
    void migrateListTotals();
    void registerFunctions();

    sqlite3 *m_db = nullptr;
};

} // namespace vemo::service
