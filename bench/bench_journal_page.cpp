// Journal page speed: "Wjzblist.getListpage" answered by the service (form,
// signature, session, rights, book, filter, count and sum, page, JSON) over
// N journal rows of one book, beside the same two statements run bare
// through the SQLite C API on the same file, in the same run.
// Usage: bench_journal_page [rows] [repeats]

#include "clock.h"
#include "httpclient.h"
#include "service.h"
#include "servicebench.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using vemo::service::Json;

namespace {

struct Query {
    const char *what;
    const char *keyword; // "" for none
    const char *page;
};

struct Result {
    std::int64_t rows = 0, sum = 0, firstId = 0, items = 0;
};

// The statements the service runs for the query, bare.
Result bare(sqlite3 *db, std::int64_t owner, const Query &q, std::int64_t perPage)
{
    static const char *const columns[] = {"jid", "jleixing", "jbank", "jcom", "jxiangmu",
                                          "jmark", "jother1", "jother2", "fname"};
    std::string where = " WHERE owner_id = ? AND jzbnum = ? AND fs2z = ? AND jdate >= ? AND jdate <= ?";
    const bool keyword = *q.keyword != 0;
    if (keyword) {
        where += " AND (";
        for (int i = 0; i < 9; ++i)
            where += std::string(i ? " OR " : "") + "instr(" + columns[i] + ", ?) > 0";
        where += ")";
    }
    auto bindFilter = [&](sqlite3_stmt *st) {
        sqlite3_bind_int64(st, 1, owner);
        sqlite3_bind_text(st, 2, "sys", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, "sr", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, "2020-01-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, "2025-12-31", -1, SQLITE_STATIC);
        int next = 6;
        if (keyword)
            for (int i = 0; i < 9; ++i)
                sqlite3_bind_text(st, next++, q.keyword, -1, SQLITE_STATIC);
        return next;
    };
    Result r;
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, ("SELECT count(*), coalesce(sum(jmoney), 0) FROM journal" + where).c_str(), -1, &st,
                             nullptr), db);
    bindFilter(st);
    check(sqlite3_step(st), db);
    r.rows = sqlite3_column_int64(st, 0);
    r.sum = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);

    const std::int64_t total = std::max<std::int64_t>(1, (r.rows + perPage - 1) / perPage);
    const std::int64_t page = std::min<std::int64_t>(std::stoll(q.page), total);
    check(sqlite3_prepare_v2(db,
        ("SELECT id, jid, jleixing, jmark, jcom, jmoney, jother1, jother2, jbank, fuser, fname, jdate, jxiangmu, "
         "jpicjson, jfid FROM journal" + where + " ORDER BY jdate DESC, id DESC LIMIT ? OFFSET ?").c_str(), -1, &st,
        nullptr), db);
    const int next = bindFilter(st);
    sqlite3_bind_int64(st, next, perPage);
    sqlite3_bind_int64(st, next + 1, (page - 1) * perPage);
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (!r.items++)
            r.firstId = sqlite3_column_int64(st, 0);
        for (int c = 1; c < 15; ++c)
            if (c != 5)
                bytes += std::size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) ? 0 : 1);
    }
    sqlite3_finalize(st);
    if (!bytes && r.items)
        std::exit(1);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    constexpr std::int64_t perPage = 20;

    ServiceBench bench;
    sqlite3 *db = bench.db;
    const std::int64_t owner = bench.owner;
    QElapsedTimer timer;
    timer.start();
    fillJournal(db, owner, rows);
    std::printf("filled %d journal rows of one book in %.1f s\n", rows, double(timer.elapsed()) / 1000.0);

    const QString t = QString::number(vemo::requestSecondsOf(QDateTime::currentDateTime()));
    const QString token = bench.login(t);

    const Query queries[] = {
        {"whole range, keyword, page 1", "张三", "1"},
        {"whole range, keyword, last page", "张三", "999999"},
        {"whole range, no keyword, page 1", "", "1"},
    };
    std::printf("%-34s %10s %10s %7s %9s\n", "query", "service ms", "bare ms", "ratio", "rows");
    for (const Query &q : queries) {
        const QStringList lines = {QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=") + q.page,
                                   QStringLiteral("perpage=20"), QStringLiteral("fs2z=sr"),
                                   QStringLiteral("sdate=2020-01-01"), QStringLiteral("edate=2025-12-31"),
                                   QStringLiteral("fjzb=sys"), QStringLiteral("xlike=") + QString::fromUtf8(q.keyword),
                                   QStringLiteral("xkey1="), QStringLiteral("xkey2="), QStringLiteral("xsort=0"),
                                   QStringLiteral("token=") + token, QStringLiteral("t=") + t};
        // Warm both, and see that they did the same work.
        const Json reply = Json::parse(bench.post(lines));
        const Result r = bare(db, owner, q, perPage);
        const Json &d = reply["data"];
        if (d.value("code", 0) != 200 || d["items"].size() != size_t(r.items)
            || (r.items && d["items"][0]["id"].get<std::int64_t>() != r.firstId)) {
            std::fprintf(stderr, "service and bare statements differ: %s\n", reply.dump().substr(0, 300).c_str());
            return 1;
        }
        std::vector<double> serviceMs, bareMs;
        for (int i = 0; i < repeats; ++i) {
            timer.restart();
            bench.post(lines);
            serviceMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            bare(db, owner, q, perPage);
            bareMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double s = median(serviceMs), b = median(bareMs);
        std::printf("%-34s %10.1f %10.1f %6.2fx %9lld\n", q.what, s, b, s / b, (long long)r.rows);
    }
    return 0;
}
