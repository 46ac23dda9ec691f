// Statistics speed: "Wjzblist.getchart" through the whole service (form,
// signature, session, rights, book, SQL, JSON) over 1,000,000 journal rows
// of one book, grouped by day over 180 days and by category over the whole
// range, beside, in the same run: the same statement (over the kept totals)
// run bare through the SQLite C API; one hashed pass over the same rows
// held in memory (goal: the service at most 5x that); and the GROUP BY over
// the entries themselves, for comparison. Figures are this thread's CPU
// time, which other programs sharing the machine do not disturb; wall-clock
// medians are printed beside them. The service and the hashed pass run
// alternately. The generated book is kept in build/bench-data/ for the next
// run.
// Goals (median ratios of CPU time): the service at most 5x the hashed pass
// by category over the whole range, at most 5x by day over 180 days.
// Usage: bench_statistics [--short] [rows] [pairs]

#include "benchkit.h"
#include "database.h"
#include "httpclient.h"
#include "service.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const QDate kFirstDay(2025, 7, 1);
constexpr int kDays = 365;

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void fill(const std::string &file, int rows)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA cache_size=-1048576; BEGIN; DELETE FROM journal", nullptr, nullptr, nullptr), db,
          "begin");
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO journal (owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, "
                             "jother2, fuser, fname, created) VALUES (1, ?1, ?2, ?3, ?4, ?5, '现金', ?6, ?7, '备注', "
                             "'boss01', '老板', 'now')",
                             -1, &st, nullptr),
          db, "prepare");
    const char *kinds[] = {"工资", "奖金", "餐饮", "交通", "房租", "水电", "办公", "通讯", "差旅", "其他"};
    std::vector<std::string> days;
    for (int d = 0; d < kDays; ++d)
        days.push_back(kFirstDay.addDays(d).toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    std::uint64_t seed = 12345;
    for (int i = 0; i < rows; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const bool income = (seed >> 33) % 3 == 0;
        const std::string kind = std::string(kinds[(seed >> 40) % 10]) + std::to_string((seed >> 20) % 3);
        const std::string jid = "J" + std::to_string(i);
        const std::string com = "单位" + std::to_string((seed >> 12) % 50);
        // 5 % of the rows in another book.
        sqlite3_bind_text(st, 1, (seed >> 50) % 20 == 0 ? "b2" : "sys", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, income ? "sr" : "zc", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, jid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, days[(seed >> 24) % kDays].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, kind.c_str(), -1, SQLITE_TRANSIENT);
        const std::int64_t cents = std::int64_t((seed >> 8) % 100000) + 1;
        sqlite3_bind_int64(st, 6, income ? cents : -cents);
        sqlite3_bind_text(st, 7, com.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // No ANALYZE: the service never runs one, so both sides plan without statistics.
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

QByteArray signedBody(QStringList fields)
{
    fields << QStringLiteral("sign=") + vemo::signDigest(fields);
    return vemo::formEncode(fields);
}


// CPU time of this thread in milliseconds: the service runs on the calling
// thread, so this leaves out what other programs on the machine take.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One statement run bare, its rows stepped and read: the SQL with the
// book and the two dates bound as ?1 to ?3.
double bare(sqlite3 *db, const std::string &sql, const std::string &from, const std::string &to, size_t *groups,
            std::int64_t *total, double *cpuMs)
{
    const double cpu0 = threadCpuMs();
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, "prepare bare");
    sqlite3_bind_text(st, 1, "sys", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, to.c_str(), -1, SQLITE_TRANSIENT);
    size_t n = 0;
    std::int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        sum += sqlite3_column_int64(st, 1) + sqlite3_column_int64(st, 2);
        (void)sqlite3_column_text(st, 0);
    }
    sqlite3_finalize(st);
    *groups = n;
    *total = sum;
    *cpuMs = threadCpuMs() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

// The book's rows as the hashed pass holds them.
struct Row {
    std::string day, key;
    bool income;
    std::int64_t cents;
};

std::vector<Row> rowsInMemory(sqlite3 *db, const char *keyColumn)
{
    std::vector<Row> rows;
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, (std::string("SELECT jdate, ") + keyColumn + ", fs2z, jmoney FROM journal "
                                  "WHERE owner_id = 1 AND jzbnum = 'sys'").c_str(), -1, &st, nullptr), db, "rows");
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                        reinterpret_cast<const char *>(sqlite3_column_text(st, 1)),
                        std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(st, 2))) == "sr",
                        sqlite3_column_int64(st, 3)});
    sqlite3_finalize(st);
    return rows;
}

// One pass over the rows: those of the range summed per key in a hash
// table, the groups then put in key order.
double hashedPass(const std::vector<Row> &rows, const std::string &from, const std::string &to, size_t *groups,
                  std::int64_t *total)
{
    const double cpu0 = threadCpuMs();
    std::unordered_map<std::string_view, std::pair<std::int64_t, std::int64_t>> sums;
    for (const Row &r : rows) {
        if (r.day < from || r.day > to)
            continue;
        auto &s = sums[r.key];
        (r.income ? s.first : s.second) += r.cents;
    }
    std::vector<std::string_view> keys;
    std::int64_t sum = 0;
    for (const auto &[k, v] : sums) {
        keys.push_back(k);
        sum += v.first + v.second;
    }
    std::sort(keys.begin(), keys.end());
    *groups = keys.size();
    *total = sum;
    return threadCpuMs() - cpu0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : (isShort ? 20000 : 1000000);
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : (isShort ? 5 : 7);
    const QString kept = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/statistics-%1").arg(rows);
    QDir().mkpath(kept);
    const std::string data = kept.toStdString();

    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 1000;
    vemo::service::Service service(data, config);
    std::string error;
    if (!service.createAdmin("boss01", "secret-99", &error)) {
        std::fprintf(stderr, "admin: %s\n", error.c_str());
        return 1;
    }
    // The bare side gets a connection with the service's own settings
    // (journal mode, memory map, cache), then runs on the plain C API.
    vemo::service::Database bareDb(vemo::service::Service::databaseFile(data));
    sqlite3 *db = bareDb.handle();
    {
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT count(*) FROM journal", -1, &st, nullptr), db, "count");
        sqlite3_step(st);
        const bool filled = sqlite3_column_int64(st, 0) == rows;
        sqlite3_finalize(st);
        if (filled) {
            std::printf("%d journal rows, kept from an earlier run\n", rows);
        } else {
            QElapsedTimer fillTime;
            fillTime.start();
            fill(vemo::service::Service::databaseFile(data), rows);
            std::printf("filled %d journal rows in %.1f s (kept in %s)\n", rows, fillTime.elapsed() / 1000.0,
                        qPrintable(QDir::cleanPath(kept)));
        }
    }

    const QString t = QString::number(vemo::service::clientTimestampNow());
    const auto login = nlohmann::ordered_json::parse(service.handleApi(
        signedBody({QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                    QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99")), QStringLiteral("t=") + t})
            .toStdString(),
        "application/x-www-form-urlencoded"));
    const QString token = QString::fromStdString(login["data"].value("token", std::string()));
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    const std::string lastDay = kFirstDay.addDays(kDays - 1).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const std::string day180 = kFirstDay.addDays(kDays - 1 - 180).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const std::string firstDay = kFirstDay.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    auto grouped = [](const char *key, const char *amount, const char *from) {
        return std::string("SELECT ") + key + " AS k, SUM(CASE WHEN fs2z = 'sr' THEN " + amount
               + " ELSE 0 END), SUM(CASE WHEN fs2z = 'zc' THEN " + amount + " ELSE 0 END) FROM " + from
               + " AND jdate >= ?2 AND jdate <= ?3 GROUP BY k ORDER BY k";
    };
    const struct {
        const char *name;
        int group;
        const char *column; // the rows' key for the hashed pass
        std::string keptSql, entriesSql;
        std::string from, to;
        double goal; // the service over the hashed pass
    } cases[] = {
        {"by day, 180 days", 0, "jdate", grouped("jdate", "total", "journal_days WHERE owner_id = 1 AND jzbnum = ?1"),
         grouped("jdate", "jmoney", "journal WHERE owner_id = 1 AND jzbnum = ?1"), day180, lastDay, 5},
        {"by category, whole range", 2, "jleixing",
         grouped("gkey", "total", "journal_groups WHERE owner_id = 1 AND jzbnum = ?1 AND kind = 'jleixing'"),
         grouped("jleixing", "jmoney", "journal WHERE owner_id = 1 AND jzbnum = ?1"), firstDay, lastDay, 5},
    };
    Goals goals;
    for (const auto &c : cases) {
        std::vector<double> svc;
        size_t groups = 0, items = 0, entryGroups = 0, passGroups = 0;
        std::int64_t keptTotal = 0, entriesTotal = 0, passTotal = 0;
        const std::vector<Row> memory = rowsInMemory(db, c.column);
        const std::string body =
            signedBody({QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("xgroup=%1").arg(c.group),
                        QStringLiteral("ftype=srzc"), QStringLiteral("fs2z=0"),
                        QStringLiteral("sdate=") + QString::fromStdString(c.from),
                        QStringLiteral("edate=") + QString::fromStdString(c.to), QStringLiteral("fjzb=sys"),
                        QStringLiteral("xlike="), QStringLiteral("token=") + token, QStringLiteral("t=") + t})
                .toStdString();
        auto askService = [&] {
            QElapsedTimer timer;
            const double cpu0 = threadCpuMs();
            timer.start();
            const std::string reply = service.handleApi(body, "application/x-www-form-urlencoded");
            svc.push_back(double(timer.nsecsElapsed()) / 1e6);
            const double cpu = threadCpuMs() - cpu0;
            items = nlohmann::ordered_json::parse(reply)["data"]["items"].size();
            return cpu / 1000;
        };
        auto pass = [&] { return hashedPass(memory, c.from, c.to, &passGroups, &passTotal) / 1000; };
        const std::string what = std::string(c.name) + ": service / hashed pass (CPU)";
        comparePairs(goals, what.c_str(), runs, c.goal, askService, pass);
        double bareCpu = 0, fullCpu = 0;
        bare(db, c.keptSql, c.from, c.to, &groups, &keptTotal, &bareCpu);
        bare(db, c.entriesSql, c.from, c.to, &entryGroups, &entriesTotal, &fullCpu);
        std::printf("  groups %zu (reply %zu); the same statement bare %.2f ms CPU, GROUP BY over the entries "
                    "%.1f ms CPU; service wall median %.2f ms\n",
                    groups, items, bareCpu, fullCpu, median(svc));
        goals.require("kept totals, entries, pass and reply agree",
                      groups == entryGroups && groups == passGroups && keptTotal == entriesTotal
                          && keptTotal == passTotal && items == groups);
    }
    return goals.exitCode();
}
