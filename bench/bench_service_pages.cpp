// Journal pages of a big book answered by the service program over HTTP,
// each right after a write, beside the same statements through the SQLite
// C API on a warm connection of their own; then 16 clients at once beside
// 16 threads running the statements, with a write every 200 ms in both.
// Both sides run a second of untimed rounds before they are timed.
// The statements are the ones the service runs for the request, recorded
// from its own code in process.
// Each pair of sides runs alternately.
// Usage: bench_service_pages [--short] [rows] [pairs] [seconds of a concurrent run]
// Goals (median ratios): one client at most 1.3x the statements' time; 16
// clients' time per page at most 1.25x the threads' (at least 0.8x their
// throughput).

#include "benchkit.h"
#include "httpbench.h"
#include "servicebench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using vemo::service::Json;

namespace {

constexpr int kClients = 16;

QStringList pageLines(const QString &token, const char *page)
{
    return {QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=") + QString::fromLatin1(page),
            QStringLiteral("perpage=20"), QStringLiteral("fs2z=sr"), QStringLiteral("sdate=2020-01-01"),
            QStringLiteral("edate=2025-12-31"), QStringLiteral("fjzb=sys"), QStringLiteral("xlike="),
            QStringLiteral("xkey1="), QStringLiteral("xkey2="), QStringLiteral("xsort=0"),
            QStringLiteral("token=") + token};
}

// The queries that a request runs on the service's connection, with their
// values in place.
std::vector<std::string> *g_recording = nullptr;
int recordStatement(unsigned, void *, void *statement, void *)
{
    char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
    if (sql && g_recording && (std::strncmp(sql, "SELECT", 6) == 0 || std::strncmp(sql, "WITH", 4) == 0))
        g_recording->push_back(sql);
    sqlite3_free(sql);
    return 0;
}

// Runs the statements to their end, reading every column; rows read.
std::int64_t runBare(sqlite3 *db, const std::vector<std::string> &statements)
{
    std::int64_t rows = 0;
    for (const std::string &sql : statements) {
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sqlite3_column_text(st, c);
        }
        check(rc, db);
        sqlite3_finalize(st);
    }
    return rows;
}

sqlite3 *openBare(const std::string &file)
{
    sqlite3 *db = nullptr;
    // The service's connection settings: one thread uses it, no map, 4 MiB of cache.
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db);
    sqlite3_busy_timeout(db, 10000);
    check(sqlite3_exec(db, "PRAGMA mmap_size=0; PRAGMA cache_size=-4096;", nullptr, nullptr, nullptr), db);
    return db;
}

// The book file for `rows`, made once and kept in the build folder.
QString bookFile(int rows)
{
    const QString folder = QStringLiteral(VEMO_BENCH_DATA "/pages-%1").arg(rows);
    const QString file = folder + QStringLiteral("/vemoservice.sqlite");
    if (QFile::exists(file))
        return file;
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    {
        vemo::service::ServiceConfig config;
        config.pbkdf2Iterations = 10000;
        vemo::service::Service service(folder.toStdString(), config);
        std::string why;
        if (!service.createAdmin("boss01", "secret-99", &why)) {
            std::fprintf(stderr, "admin: %s\n", why.c_str());
            std::exit(1);
        }
    }
    sqlite3 *db = openBare(file.toStdString());
    fillJournal(db, 1, rows);
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    std::printf("made a book of %d entries in %.1f s (kept in %s)\n", rows, double(timer.elapsed()) / 1000.0,
                qPrintable(folder));
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(100, std::atoi(argv[1])) : (isShort ? 10000 : 1000000);
    const int repeats = argc > 2 ? std::max(5, std::atoi(argv[2])) : (isShort ? 5 : 9);
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : (isShort ? 1 : 5);
    const int batch = isShort ? 10 : 20; // pages timed together, each side

    const QString source = bookFile(rows);
    QTemporaryDir dir;
    const std::string file = vemo::service::Service::databaseFile(dir.path().toStdString());
    if (!QFile::copy(source, QString::fromStdString(file))) {
        std::fprintf(stderr, "bench: cannot copy %s\n", qPrintable(source));
        return 1;
    }
    QProcess program;
    const int port = startServiceOrExit(program, QStringLiteral(VEMOSERVICE_PATH), dir.path());
    // One exchange: the reply's text, empty when it failed.
    auto exchange = [](KeptConnection &c, const std::string &body) {
        int status = 0;
        std::string reply;
        const bool ok = c.exchange("POST", "/api", body, "Content-Type: application/x-www-form-urlencoded\r\n", status,
                                   reply, 120000);
        return ok && status == 200 ? reply : std::string();
    };
    auto call = [&exchange](KeptConnection &c, const QStringList &lines) {
        return Json::parse(exchange(c, apiBody(lines)), nullptr, false);
    };
    KeptConnection client("127.0.0.1", port);
    const Json login = call(client, {QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                                     QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99"))});
    const QString token = QString::fromStdString(login.value("data", Json::object()).value("token", std::string()));
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench: login failed\n");
        return 1;
    }
    std::atomic<int> written{0};
    auto write = [&](KeptConnection &c) {
        const Json j = call(c, {QStringLiteral("s=Wfenlei.insert"), QStringLiteral("ftype=srleixing"),
                                QStringLiteral("jzb=sys"), QStringLiteral("fname=类别%1").arg(written++),
                                QStringLiteral("token=") + token});
        if (j.value("data", Json::object()).value("code", 0) != 200) {
            std::fprintf(stderr, "bench: write failed: %s\n", j.dump().c_str());
            std::exit(1);
        }
    };

    // The service's own statements for each page, recorded in process.
    vemo::service::ServiceConfig config;
    config.pbkdf2Iterations = 10000;
    vemo::service::Service recorder(dir.path().toStdString(), config);
    sqlite3_trace_v2(recorder.database().handle(), SQLITE_TRACE_STMT, recordStatement, nullptr);
    struct Page {
        const char *what, *page;
        std::vector<std::string> statements;
    } pages[] = {{"page 1", "1", {}}, {"last page", "999999", {}}};
    for (Page &p : pages) {
        g_recording = &p.statements;
        const QByteArray body = QByteArray::fromStdString(apiBody(pageLines(token, p.page)));
        const Json reply = Json::parse(recorder.handleApi(std::string_view(body.constData(), size_t(body.size())),
                                                          "application/x-www-form-urlencoded"));
        g_recording = nullptr;
        if (reply["data"].value("code", 0) != 200) {
            std::fprintf(stderr, "bench: page failed: %s\n", reply.dump().substr(0, 300).c_str());
            return 1;
        }
    }

    sqlite3 *bare = openBare(file);
    std::printf("%d entries; one client, each request right after a write\n", rows);
    Goals goals;
    QElapsedTimer timer;
    for (const Page &p : pages) {
        const QStringList lines = pageLines(token, p.page);
        // A page over HTTP after a write, `batch` times; the pages' time.
        auto overHttp = [&] {
            double sum = 0;
            for (int i = 0; i < batch; ++i) {
                write(client);
                // The client's signing before and its reading of the reply
                // after are not the service's.
                const std::string body = apiBody(lines);
                timer.restart();
                const std::string reply = exchange(client, body);
                sum += double(timer.nsecsElapsed()) / 1e9;
                if (Json::parse(reply, nullptr, false)["data"].value("code", 0) != 200)
                    return -1.0;
            }
            return sum;
        };
        // The statements after a write, as often.
        auto statements = [&] {
            double sum = 0;
            for (int i = 0; i < batch; ++i) {
                write(client);
                timer.restart();
                runBare(bare, p.statements);
                sum += double(timer.nsecsElapsed()) / 1e9;
            }
            return sum;
        };
        // Rounds untimed for a second first: those just after the service
        // started run slower than the ones that follow.
        QElapsedTimer warming;
        warming.start();
        while (warming.elapsed() < 1000) {
            overHttp();
            statements();
        }
        const std::string what = std::string(p.what) + ": HTTP / statements";
        comparePairs(goals, what.c_str(), repeats, 1.3, overHttp, statements);
    }

    // 16 at once, for the same time each way, with a writer beside them.
    auto concurrent = [&](const std::function<void(int, std::atomic<bool> &, std::atomic<int> &)> &loop) {
        std::atomic<bool> stop{false};
        std::atomic<int> done{0};
        std::thread writer([&] {
            KeptConnection c("127.0.0.1", port);
            while (!stop) {
                write(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        std::vector<std::thread> threads;
        timer.restart();
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] { loop(i, stop, done); });
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        for (std::thread &t : threads)
            t.join();
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        writer.join();
        return double(done) / elapsed;
    };
    std::atomic<int> failures{0};
    auto httpSecondsPerPage = [&] {
        const double rate = concurrent([&](int i, std::atomic<bool> &stop, std::atomic<int> &done) {
            KeptConnection c("127.0.2." + std::to_string(1 + i), port);
            for (int n = 0; !stop; ++n) {
                if (call(c, pageLines(token, pages[n % 2].page))["data"].value("code", 0) == 200)
                    ++done;
                else
                    ++failures;
            }
        });
        return rate > 0 ? 1 / rate : -1.0;
    };
    auto sqlSecondsPerPage = [&] {
        const double rate = concurrent([&](int, std::atomic<bool> &stop, std::atomic<int> &done) {
            sqlite3 *db = openBare(file);
            runBare(db, pages[0].statements); // warm, as the service's connections are
            for (int n = 0; !stop; ++n) {
                runBare(db, pages[n % 2].statements);
                ++done;
            }
            sqlite3_close(db);
        });
        return rate > 0 ? 1 / rate : -1.0;
    };
    std::printf("%d clients beside %d threads, %d s each, a write every 200 ms in both\n", kClients, kClients, seconds);
    comparePairs(goals, "16 clients: time per page, HTTP / statements", repeats, 1.25, httpSecondsPerPage,
                 sqlSecondsPerPage);
    goals.require("no failed page", failures == 0);
    std::printf("service memory: VmRSS %lld KiB, VmHWM %lld KiB\n", procStatusKiB(program.processId(), "VmRSS"),
                procStatusKiB(program.processId(), "VmHWM"));
    sqlite3_close(bare);
    program.terminate();
    program.waitForFinished(10000);
    return goals.exitCode();
}
