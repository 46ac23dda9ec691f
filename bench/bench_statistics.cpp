// Statistics speed: "Wjzblist.getchart" through the whole service (form,
// signature, session, rights, book, SQL, JSON) over 1,000,000 journal rows
// of one book, grouped by day over 180 days and by category over the whole
// range, beside the same GROUP BY run bare through the SQLite C API. The
// goal is judged on this thread's CPU time, which other programs sharing
// the machine do not disturb; wall-clock figures are printed beside it.
// Usage: bench_statistics [rows] [runs]

#include "database.h"
#include "httpclient.h"
#include "service.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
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
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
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
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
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

// The bare statement: the same grouping, filter and sums, rows stepped and
// read.
double bare(sqlite3 *db, const char *key, const std::string &from, const std::string &to, size_t *groups,
            double *cpuMs)
{
    const double cpu0 = threadCpuMs();
    const std::string sql = std::string("SELECT ") + key
                            + " AS k, SUM(CASE WHEN fs2z = 'sr' THEN jmoney ELSE 0 END), "
                              "SUM(CASE WHEN fs2z = 'zc' THEN jmoney ELSE 0 END) FROM journal "
                              "WHERE owner_id = ?1 AND jzbnum = ?2 AND jdate >= ?3 AND jdate <= ?4 "
                              "GROUP BY k ORDER BY k";
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, "prepare bare");
    sqlite3_bind_int64(st, 1, 1);
    sqlite3_bind_text(st, 2, "sys", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, to.c_str(), -1, SQLITE_TRANSIENT);
    size_t n = 0;
    std::int64_t total = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        total += sqlite3_column_int64(st, 1) + sqlite3_column_int64(st, 2);
        (void)sqlite3_column_text(st, 0);
    }
    sqlite3_finalize(st);
    *groups = n;
    *cpuMs = threadCpuMs() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString();

    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 1000;
    vemo::service::Service service(data, config);
    std::string error;
    if (!service.createAdmin("boss01", "secret-99", &error)) {
        std::fprintf(stderr, "admin: %s\n", error.c_str());
        return 1;
    }
    QElapsedTimer fillTime;
    fillTime.start();
    fill(vemo::service::Service::databaseFile(data), rows);
    std::printf("filled %d journal rows in %.1f s\n", rows, fillTime.elapsed() / 1000.0);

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

    // The bare side gets a connection with the service's own settings
    // (journal mode, memory map, cache), then runs on the plain C API.
    vemo::service::Database bareDb(vemo::service::Service::databaseFile(data));
    sqlite3 *db = bareDb.handle();

    const std::string lastDay = kFirstDay.addDays(kDays - 1).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const std::string day180 = kFirstDay.addDays(kDays - 1 - 180).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const std::string firstDay = kFirstDay.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const struct {
        const char *name;
        int group;
        const char *key;
        std::string from, to;
    } cases[] = {
        {"by day, 180 days", 0, "jdate", day180, lastDay},
        {"by category, whole range", 2, "jleixing", firstDay, lastDay},
    };
    bool withinGoal = true;
    for (const auto &c : cases) {
        std::vector<double> svc, raw, svcCpu, rawCpu;
        size_t groups = 0, items = 0;
        const std::string body =
            signedBody({QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("xgroup=%1").arg(c.group),
                        QStringLiteral("ftype=srzc"), QStringLiteral("fs2z=0"),
                        QStringLiteral("sdate=") + QString::fromStdString(c.from),
                        QStringLiteral("edate=") + QString::fromStdString(c.to), QStringLiteral("fjzb=sys"),
                        QStringLiteral("xlike="), QStringLiteral("token=") + token, QStringLiteral("t=") + t})
                .toStdString();
        for (int r = 0; r < runs + 1; ++r) {
            // Alternate, so that neither side always runs on a warmer cache;
            // the first round only warms.
            QElapsedTimer timer;
            const double cpu0 = threadCpuMs();
            timer.start();
            const std::string reply = service.handleApi(body, "application/x-www-form-urlencoded");
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs() - cpu0;
            items = nlohmann::ordered_json::parse(reply)["data"]["items"].size();
            double bareCpu = 0;
            const double b = bare(db, c.key, c.from, c.to, &groups, &bareCpu);
            if (r > 0) {
                svc.push_back(ms);
                raw.push_back(b);
                svcCpu.push_back(cpu);
                rawCpu.push_back(bareCpu);
            }
        }
        const double ratio = median(svcCpu) / median(rawCpu);
        withinGoal = withinGoal && ratio <= 1.2 && items == groups;
        std::printf("%-26s groups %zu (reply %zu)\n"
                    "  CPU median   service %8.1f ms  bare %8.1f ms  ratio %.3f (goal <= 1.2)\n"
                    "  wall median  service %8.1f ms  bare %8.1f ms  ratio %.3f\n"
                    "  wall best    service %8.1f ms  bare %8.1f ms  ratio %.3f\n",
                    c.name, groups, items, median(svcCpu), median(rawCpu), ratio, median(svc), median(raw),
                    median(svc) / median(raw), *std::min_element(svc.begin(), svc.end()),
                    *std::min_element(raw.begin(), raw.end()),
                    *std::min_element(svc.begin(), svc.end()) / *std::min_element(raw.begin(), raw.end()));
    }
    return withinGoal ? 0 : 2;
}
