// Journal page speed: "Wjzblist.getListpage" answered by the service (form,
// signature, session, rights, book, filter, count and sum, page, JSON) over
// N journal rows of one book, beside, in the same run:
// - the same statements run bare through the SQLite C API on the same file;
// - for a keyword, one memmem sweep over the same searched texts held in
//   memory (goal: page 1 and the last page at most 10x that);
// - the statements of a full scan (count and sum of the whole filtered
//   set, LIMIT ... OFFSET, nine instr() calls), for comparison.
// Goals without a keyword: page 1 of the whole book under 50 ms, any later
// page of the same query under 5 ms; with a keyword, later pages too.
// A keyword query's first request is measured with a start date that no
// earlier run used (all before the first entry, so the rows are the same),
// so that nothing kept serves it; once more right after another
// connection's write to the book, which makes SQLite read the file anew.
// The generated book is kept in build/bench-data/ for the next run.
// The service and its baseline (the bare statements; the sweep for the
// keyword's first requests) run alternately.
// Usage: bench_journal_page [--short] [rows] [pairs]

#include "benchkit.h"
#include "clock.h"
#include "httpclient.h"
#include "listquery.h"
#include "service.h"
#include "servicebench.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using vemo::service::Json;

namespace {

const char *const kFrom = "2020-01-01";
const char *const kTo = "2025-12-31";
constexpr std::int64_t kPerPage = 20;

std::int64_t scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
    const std::int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return v;
}


struct Result {
    std::int64_t rows = 0, sum = 0, firstId = 0, items = 0;
};

void bindBook(sqlite3_stmt *st, std::int64_t owner)
{
    sqlite3_bind_int64(st, 1, owner);
    sqlite3_bind_text(st, 2, "sys", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, "sr", -1, SQLITE_STATIC);
}

// A statement over the book's range: `sql` takes the owner, book, side and
// the two dates as ?1 to ?5.
sqlite3_stmt *rangeStatement(sqlite3 *db, std::int64_t owner, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
    bindBook(st, owner);
    sqlite3_bind_text(st, 4, kFrom, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, kTo, -1, SQLITE_STATIC);
    return st;
}

// Steps a page's rows and reads every column, as the service does.
void readRows(sqlite3 *db, sqlite3_stmt *st, Result &r)
{
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!r.items++)
            r.firstId = sqlite3_column_int64(st, 0);
        for (int c = 1; c < 15; ++c)
            if (c != 5)
                bytes += std::size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) ? 0 : 1);
        if (!bytes)
            std::exit(1);
    }
    check(rc, db);
}

const char *const kColumns = "SELECT id, jid, jleixing, jmark, jcom, jmoney, jother1, jother2, jbank, fuser, fname, "
                             "jdate, jxiangmu, jpicjson, jfid FROM journal";

std::int64_t pageOf(const char *page, std::int64_t rows)
{
    const std::int64_t total = std::max<std::int64_t>(1, (rows + kPerPage - 1) / kPerPage);
    return std::min<std::int64_t>(std::stoll(page), total);
}

// The service's statements without a keyword: the day totals of the range,
// then the page from the day its first row falls on.
Result bareDays(sqlite3 *db, std::int64_t owner, const char *page)
{
    Result r;
    sqlite3_stmt *st = rangeStatement(db, owner, "SELECT jdate, n, total FROM journal_days WHERE owner_id = ? AND "
                                                 "jzbnum = ? AND fs2z = ? AND jdate >= ? AND jdate <= ? "
                                                 "ORDER BY jdate DESC");
    std::vector<std::pair<std::string, std::int64_t>> days;
    while (sqlite3_step(st) == SQLITE_ROW) {
        days.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_int64(st, 1));
        r.rows += sqlite3_column_int64(st, 1);
        r.sum += sqlite3_column_int64(st, 2);
    }
    sqlite3_finalize(st);
    const std::int64_t offset = (pageOf(page, r.rows) - 1) * kPerPage;
    std::int64_t before = 0;
    for (const auto &[day, n] : days) {
        if (before + n <= offset) {
            before += n;
            continue;
        }
        check(sqlite3_prepare_v2(db, (std::string(kColumns) + " WHERE owner_id = ? AND jzbnum = ? AND fs2z = ? AND "
                                      "jdate >= ? AND jdate <= ? ORDER BY jdate DESC, id DESC LIMIT ? OFFSET ?").c_str(),
                                 -1, &st, nullptr), db);
        bindBook(st, owner);
        sqlite3_bind_text(st, 4, kFrom, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 6, kPerPage);
        sqlite3_bind_int64(st, 7, offset - before);
        readRows(db, st, r);
        sqlite3_finalize(st);
        break;
    }
    return r;
}

// The service's statements for a keyword: on the query's first request one
// pass over the joined texts in list order for the ids and the sum (kept in
// `ids`); on later ones the book's write number; then the page's rows by id.
Result bareSearch(sqlite3 *db, std::int64_t owner, const char *keyword, const char *page, std::vector<std::int64_t> &ids,
                  bool first)
{
    Result r;
    sqlite3_stmt *st = nullptr;
    if (first) {
        ids.clear();
        st = rangeStatement(db, owner, "SELECT id, jmoney FROM journal_search WHERE owner_id = ? AND jzbnum = ? AND "
                                       "fs2z = ? AND jdate >= ? AND jdate <= ? AND vemo_contains(?, jtext) "
                                       "ORDER BY jdate DESC, id DESC");
        sqlite3_bind_text(st, 6, keyword, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(st, 0));
            r.sum += sqlite3_column_int64(st, 1);
        }
        sqlite3_finalize(st);
    } else {
        check(sqlite3_prepare_v2(db, "SELECT generation FROM book_writes WHERE owner_id = ?1 AND jzbnum = 'sys'", -1,
                                 &st, nullptr), db);
        sqlite3_bind_int64(st, 1, owner);
        check(sqlite3_step(st), db);
        sqlite3_finalize(st);
    }
    r.rows = std::int64_t(ids.size());
    const std::int64_t offset = (pageOf(page, r.rows) - 1) * kPerPage;
    check(sqlite3_prepare_v2(db, (std::string(kColumns) + " WHERE id = ?1").c_str(), -1, &st, nullptr), db);
    for (std::int64_t i = offset; i < std::min<std::int64_t>(offset + kPerPage, r.rows); ++i) {
        sqlite3_bind_int64(st, 1, ids[size_t(i)]);
        readRows(db, st, r);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return r;
}

// The statements of a full scan, as the service ran them before it kept
// totals: count and sum of the whole filtered set, then LIMIT ... OFFSET.
Result fullScan(sqlite3 *db, std::int64_t owner, const char *keyword, const char *page)
{
    static const char *const columns[] = {"jid", "jleixing", "jbank", "jcom", "jxiangmu",
                                          "jmark", "jother1", "jother2", "fname"};
    std::string where = " WHERE owner_id = ? AND jzbnum = ? AND fs2z = ? AND jdate >= ? AND jdate <= ?";
    const bool hasKeyword = *keyword != 0;
    if (hasKeyword) {
        where += " AND (";
        for (int i = 0; i < 9; ++i)
            where += std::string(i ? " OR " : "") + "instr(" + columns[i] + ", ?) > 0";
        where += ")";
    }
    auto bindFilter = [&](sqlite3_stmt *st) {
        bindBook(st, owner);
        sqlite3_bind_text(st, 4, kFrom, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, kTo, -1, SQLITE_STATIC);
        int next = 6;
        if (hasKeyword)
            for (int i = 0; i < 9; ++i)
                sqlite3_bind_text(st, next++, keyword, -1, SQLITE_STATIC);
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
    check(sqlite3_prepare_v2(db, (kColumns + where + " ORDER BY jdate DESC, id DESC LIMIT ? OFFSET ?").c_str(), -1, &st,
                             nullptr), db);
    const int next = bindFilter(st);
    sqlite3_bind_int64(st, next, kPerPage);
    sqlite3_bind_int64(st, next + 1, (pageOf(page, r.rows) - 1) * kPerPage);
    readRows(db, st, r);
    sqlite3_finalize(st);
    return r;
}

// The searched texts of the rows in range, joined as the service keeps them.
std::vector<std::string> searchedTexts(sqlite3 *db, std::int64_t owner)
{
    std::vector<std::string> texts;
    sqlite3_stmt *st = rangeStatement(db, owner, "SELECT jtext FROM journal_search WHERE owner_id = ? AND jzbnum = ? "
                                                 "AND fs2z = ? AND jdate >= ? AND jdate <= ?");
    while (sqlite3_step(st) == SQLITE_ROW)
        texts.emplace_back(static_cast<const char *>(sqlite3_column_blob(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    return texts;
}

std::int64_t sweep(const std::vector<std::string> &texts, const char *keyword)
{
    const size_t n = std::strlen(keyword);
    std::int64_t hits = 0;
    for (const std::string &t : texts)
        hits += memmem(t.data(), t.size(), keyword, n) != nullptr;
    return hits;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : (isShort ? 20000 : 1000000);
    const int repeats = argc > 2 ? std::max(5, std::atoi(argv[2])) : (isShort ? 5 : 7);
    const int batch = isShort ? 4 : 10; // requests timed together, each side

    const QString kept = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/journal-page-%1").arg(rows);
    QDir().mkpath(kept);
    ServiceBench bench(kept);
    sqlite3 *db = bench.db;
    const std::int64_t owner = bench.owner;
    QElapsedTimer timer;
    if (scalar(db, "SELECT count(*) FROM journal") != rows) {
        timer.start();
        fillJournal(db, owner, rows);
        std::printf("filled %d journal rows of one book in %.1f s (kept in %s)\n", rows, double(timer.elapsed()) / 1000.0,
                    qPrintable(QDir::cleanPath(kept)));
    } else {
        std::printf("%d journal rows of one book, kept from an earlier run\n", rows);
    }

    const QString t = QString::number(vemo::requestSecondsOf(QDateTime::currentDateTime()));
    const QString token = bench.login(t);
    int firstRequests = 0;
    auto lines = [&](const char *keyword, const char *page, bool first = false) {
        // A start date of its own makes a query of its own.
        const QString from = first ? QDate(2019, 12, 31).addDays(-firstRequests++).toString(Qt::ISODate)
                                   : QString::fromLatin1(kFrom);
        return QStringList{QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=") + page,
                           QStringLiteral("perpage=20"), QStringLiteral("fs2z=sr"), QStringLiteral("sdate=") + from,
                           QStringLiteral("edate=") + kTo, QStringLiteral("fjzb=sys"),
                           QStringLiteral("xlike=") + QString::fromUtf8(keyword), QStringLiteral("xkey1="),
                           QStringLiteral("xkey2="), QStringLiteral("xsort=0"), QStringLiteral("token=") + token,
                           QStringLiteral("t=") + t};
    };
    // A write to the book from a third connection: what was kept of its
    // queries is stale, and both sides read the file anew.
    sqlite3 *writer = nullptr;
    check(sqlite3_open_v2(vemo::service::Service::databaseFile(kept.toStdString()).c_str(), &writer,
                          SQLITE_OPEN_READWRITE, nullptr), writer);
    sqlite3_busy_timeout(writer, 10000);
    auto write = [&] {
        check(sqlite3_exec(writer, "UPDATE journal SET jother1 = jother1 WHERE id = (SELECT max(id) FROM journal)",
                           nullptr, nullptr, nullptr), writer);
    };

    const char *const keyword = "张三";
    const std::vector<std::string> texts = searchedTexts(db, owner);
    std::size_t textBytes = 0;
    for (const std::string &s : texts)
        textBytes += s.size();
    std::vector<double> sweeps;
    std::int64_t hits = 0;
    for (int i = 0; i < repeats; ++i) {
        timer.restart();
        hits = sweep(texts, keyword);
        sweeps.push_back(msSince(timer));
    }
    const double sweepMs = median(sweeps);
    std::printf("memmem sweep over %zu texts (%.1f MB) for \"%s\": %.1f ms, %lld hits\n\n", texts.size(),
                double(textBytes) / 1e6, keyword, sweepMs, (long long)hits);

    enum Goal { None, Under50, Under5, Sweep10 };
    enum Start { First, AfterWrite, Later }; // the query's first request, the same after a write, a later one
    const struct Query {
        const char *what, *keyword, *page;
        Start start;
        Goal goal;
        double bareGoal; // the service over the bare statements
    } queries[] = {
        {"keyword, page 1", keyword, "1", First, Sweep10, 0},
        {"keyword, last page", keyword, "999999", First, Sweep10, 0},
        {"keyword, page 2 (same query)", keyword, "2", Later, Under5, 1.5},
        {"keyword, last page (same query)", keyword, "999999", Later, Under5, 1.5},
        {"keyword, page 1 after a write", keyword, "1", AfterWrite, None, 1.5},
        {"no keyword, page 1", "", "1", First, Under50, 1.5},
        {"no keyword, page 1 after a write", "", "1", AfterWrite, None, 1.5},
        {"no keyword, page 2", "", "2", Later, Under5, 1.5},
        {"no keyword, middle page", "", "25000", Later, Under5, 1.5},
        {"no keyword, last page", "", "999999", Later, Under5, 1.5},
    };
    Goals goals;
    for (const Query &q : queries) {
        const QStringList request = lines(q.keyword, q.page);
        // Warm both, and see that they did the same work as the full scan.
        bench.post(lines(q.keyword, "1"));
        const Json reply = Json::parse(bench.post(request));
        std::vector<std::int64_t> ids;
        const Result r = *q.keyword ? bareSearch(db, owner, q.keyword, q.page, ids, true) : bareDays(db, owner, q.page);
        timer.restart();
        const Result full = fullScan(db, owner, q.keyword, q.page);
        const double fullMs = msSince(timer);
        const Json &d = reply["data"];
        const std::string sum = d.value("xsum", std::string());
        if (d.value("code", 0) != 200 || d["items"].size() != size_t(r.items) || r.rows != full.rows
            || r.sum != full.sum || sum != vemo::service::centsText(full.sum) || r.firstId != full.firstId
            || (r.items && d["items"][0]["id"].get<std::int64_t>() != r.firstId)) {
            std::fprintf(stderr, "service, bare and full scan differ: %s\n", reply.dump().substr(0, 300).c_str());
            return 1;
        }
        std::vector<double> serviceMs;
        // Each side times `batch` requests, each from its own starting state.
        auto askService = [&] {
            double sum = 0;
            for (int i = 0; i < batch; ++i) {
                if (q.start == AfterWrite)
                    write();
                else if (q.start == Later)
                    bench.post(lines(q.keyword, "1"));
                const QStringList timed = q.start == First ? lines(q.keyword, q.page, true) : request;
                timer.restart();
                bench.post(timed);
                serviceMs.push_back(msSince(timer));
                sum += serviceMs.back() / 1000;
            }
            return sum;
        };
        // The bare side starts from the same state: after a write, or after
        // the query's page 1.
        auto statements = [&] {
            double sum = 0;
            for (int i = 0; i < batch; ++i) {
                if (q.start == AfterWrite)
                    write();
                else if (*q.keyword && q.start == Later)
                    bareSearch(db, owner, q.keyword, "1", ids, false);
                timer.restart();
                if (*q.keyword)
                    bareSearch(db, owner, q.keyword, q.page, ids, q.start != Later);
                else
                    bareDays(db, owner, q.page);
                sum += msSince(timer) / 1000;
            }
            return sum;
        };
        auto sweepOnce = [&] {
            timer.restart();
            for (int i = 0; i < batch; ++i)
                hits += sweep(texts, keyword) > 0;
            return msSince(timer) / 1000;
        };
        std::printf("%s: %lld rows; the full scan's statements %.1f ms\n", q.what, (long long)r.rows, fullMs);
        const std::string what = std::string(q.what) + (q.goal == Sweep10 ? ": service / sweep" : ": service / bare");
        if (q.goal == Sweep10)
            comparePairs(goals, what.c_str(), repeats, 10, askService, sweepOnce);
        else
            comparePairs(goals, what.c_str(), repeats, q.bareGoal, askService, statements);
        const std::string median = std::string(q.what) + ": service median";
        if (q.goal == Under50)
            goals.atMost(median.c_str(), ::median(serviceMs), 50, "ms");
        else if (q.goal == Under5)
            goals.atMost(median.c_str(), ::median(serviceMs), 5, "ms");
    }
    sqlite3_close(writer);
    return goals.exitCode();
}
