#pragma once

// The in-process service benchmarks' set-up: the service over a fresh
// folder (or a kept one) with the administrator "boss01", and a connection
// of their own to the same file for the bare SQLite loops they compare it
// with: the service's connection settings and SQL functions, driven
// through the plain C API.

#include "benchkit.h"
#include "database.h"
#include "httpclient.h"
#include "service.h"
#include "signing.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Ends the benchmark on an SQLite error.
inline void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

inline const char *const kBenchWords[] = {"销售收入", "租金收入", "餐饮费用", "交通出行", "办公用品", "房租水电", "工资",
                              "现金", "招商银行", "工商银行", "微信", "支付宝", "李四", "王五", "赵六公司",
                              "华东项目", "华南项目", "报销", "备用金", "年终"};

// Journal rows of the main book of the account, dated 2020 to 2025, in one
// transaction; the keyword "张三" stands in one row of 50.
inline void fillJournal(sqlite3 *db, std::int64_t owner, int rows)
{
    std::mt19937 rng(7);
    auto word = [&] { return std::string(kBenchWords[rng() % std::size(kBenchWords)]); };
    // A cache that holds the kept tables while they grow.
    check(sqlite3_exec(db, "PRAGMA cache_size=-1048576; BEGIN", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, "DELETE FROM journal", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db,
        "INSERT INTO journal (owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jxiangmu, jmark, "
        "jother1, jother2, fuser, fname, created) VALUES (?1, 'sys', 'sr', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "'boss01', 'boss01', 'now')", -1, &st, nullptr), db);
    for (int i = 0; i < rows; ++i) {
        char date[11];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2020 + int(rng() % 6), 1 + int(rng() % 12),
                      1 + int(rng() % 28));
        // "张三" stands in one row of 50, so the keyword leaves a real result to page through.
        const std::string texts[] = {std::to_string(250000000000000LL + i), date, word(), word(),
                                     rng() % 50 == 0 ? std::string("张三") : word(), word(), word(), word(),
                                     word() + word()};
        sqlite3_bind_int64(st, 1, owner);
        for (int t = 0; t < 4; ++t)
            sqlite3_bind_text(st, 2 + t, texts[t].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 6, std::int64_t(rng() % 1000000));
        for (int t = 4; t < 9; ++t)
            sqlite3_bind_text(st, 3 + t, texts[t].c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // Back to the service's connection settings.
    check(sqlite3_exec(db, "COMMIT; PRAGMA cache_size=-4096; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
          db);
}

struct ServiceBench {
    QTemporaryDir dir;
    std::unique_ptr<vemo::service::Service> service;
    std::unique_ptr<vemo::service::Database> bare;
    sqlite3 *db = nullptr;      // the bare loops' own connection
    std::int64_t owner = 0;     // the administrator's account

    // keptDir: a folder that keeps its database from run to run; empty for
    // a fresh temporary one.
    explicit ServiceBench(const QString &keptDir = {})
    {
        const std::string data = (keptDir.isEmpty() ? dir.path() : keptDir).toStdString();
        vemo::service::ServiceConfig config;
        config.pbkdf2Iterations = 10000;
        service = std::make_unique<vemo::service::Service>(data, config);
        std::string why;
        if (!service->createAdmin("boss01", "secret-99", &why)) {
            std::fprintf(stderr, "admin: %s\n", why.c_str());
            std::exit(1);
        }
        bare = std::make_unique<vemo::service::Database>(vemo::service::Service::databaseFile(data));
        db = bare->handle();
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT id FROM users WHERE suser = 'boss01'", -1, &st, nullptr), db);
        check(sqlite3_step(st), db);
        owner = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }

    // One signed API request answered in process.
    std::string post(QStringList lines)
    {
        lines << QStringLiteral("sign=") + vemo::signDigest(lines);
        const QByteArray body = vemo::formEncode(lines);
        return service->handleApi(std::string_view(body.constData(), size_t(body.size())),
                                  "application/x-www-form-urlencoded");
    }

    // The administrator's token, logging in at request time t.
    QString login(const QString &t)
    {
        const vemo::service::Json reply = vemo::service::Json::parse(
            post({QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                  QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99")), QStringLiteral("t=") + t}));
        const std::string token = reply.value("data", vemo::service::Json::object()).value("token", std::string());
        if (token.empty()) {
            std::fprintf(stderr, "login failed: %s\n", reply.dump().c_str());
            std::exit(1);
        }
        return QString::fromStdString(token);
    }
    ServiceBench(const ServiceBench &) = delete;
    ServiceBench &operator=(const ServiceBench &) = delete;
};

// Journal rows of one book of the account, in one transaction: every row's
// counterpart one of `counterparts` ("单位0", "单位1" ...), so that the
// keyword "单位" matches every row; "jother1" differs on every row.
inline void fillSpreadJournal(sqlite3 *db, std::int64_t owner, const std::string &jzbnum, int rows, int counterparts)
{
    std::mt19937 rng(11);
    check(sqlite3_exec(db, "PRAGMA cache_size=-1048576; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO journal (owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jother1, fuser, "
              "fname, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'boss01', 'boss01', 'now')",
              -1, &st, nullptr),
          db);
    for (int i = 0; i < rows; ++i) {
        char date[11];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2020 + int(rng() % 6), 1 + int(rng() % 12),
                      1 + int(rng() % 28));
        const std::string texts[] = {std::to_string(250000000000000LL + i),
                                     date,
                                     kBenchWords[rng() % std::size(kBenchWords)],
                                     kBenchWords[rng() % 3],
                                     "单位" + std::to_string(int(rng() % unsigned(counterparts))),
                                     "备用" + std::to_string(i)};
        sqlite3_bind_int64(st, 1, owner);
        sqlite3_bind_text(st, 2, jzbnum.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, i % 3 ? "sr" : "zc", -1, SQLITE_STATIC);
        for (int t = 0; t < 4; ++t)
            sqlite3_bind_text(st, 4 + t, texts[t].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 8, std::int64_t(rng() % 1000000) * (i % 3 ? 1 : -1));
        sqlite3_bind_text(st, 9, texts[4].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 10, texts[5].c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(
        sqlite3_exec(db, "COMMIT; PRAGMA cache_size=-4096; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
        db);
}

// CPU seconds a process has used, all its threads together; -1 when unknown.
inline double processCpuSeconds(long long pid)
{
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const char *p = std::strrchr(buffer, ')');
    if (!p || n == 0)
        return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The lines of a list request for page 1 of the main book's income, 20 a
// page, newest first.
inline QStringList firstPageLines(const QString &token, const QString &like = {},
                                  const QString &from = QStringLiteral("2020-01-01"),
                                  const QString &to = QStringLiteral("2099-12-31"))
{
    return {QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=1"), QStringLiteral("perpage=20"),
            QStringLiteral("fs2z=sr"), QStringLiteral("sdate=") + from, QStringLiteral("edate=") + to,
            QStringLiteral("fjzb=sys"), QStringLiteral("xlike=") + like, QStringLiteral("xsort=0"),
            QStringLiteral("token=") + token};
}
