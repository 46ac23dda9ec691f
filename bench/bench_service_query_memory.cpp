// Queries that hold much, against the service program: 32 statistics by
// counterpart (100,001 groups), 4 grouped by a column that differs on every
// row, and 32 keyword searches that match every row, all at once on a book
// of 1,000,000 entries, while a client from another address lists a page.
// Usage: bench_service_query_memory [--short]
// Goals: the service's peak resident (VmHWM) under 256 MiB; every reply
// whole: each statistic and search answered, each result over the reply
// cap refused with its envelope before it was built; the other address
// answered every time. Baseline: 1,221-1,519 MiB, replies over the cap
// answered 500 "reply too large" after they were built.

#include "servicesetup.h"

#include <QCoreApplication>
#include <QDate>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using vemo::service::Json;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    const int rows = quick ? 100000 : 1000000;
    const int counterparts = quick ? 10001 : 100001;
    // The short run's book is smaller; a smaller cap keeps its rows-wide
    // groupings over it.
    RunningService service(
        0, quick ? QStringList{QStringLiteral("--max-reply-bytes"), QStringLiteral("2097152")} : QStringList{});
    {
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(vemo::service::Service::databaseFile(service.dir.path().toStdString()).c_str(), &db,
                              SQLITE_OPEN_READWRITE, nullptr),
              db);
        fillSpreadJournal(db, 1, "sys", rows, counterparts);
        sqlite3_close(db);
    }
    const QString token = QStringLiteral("token=") + service.token;
    auto chart = [&](const char *group) {
        return QStringList{QStringLiteral("s=Wjzblist.getchart"),
                           QStringLiteral("xgroup=") + QString::fromLatin1(group),
                           QStringLiteral("ftype=srzc"),
                           QStringLiteral("fs2z=0"),
                           QStringLiteral("sdate=2020-01-01"),
                           QStringLiteral("edate=2025-12-31"),
                           QStringLiteral("fjzb=sys"),
                           QStringLiteral("xlike="),
                           token};
    };
    // Searches of different ranges, so that each reads the book itself.
    auto search = [&](int i) {
        return firstPageLines(service.token, QStringLiteral("单位"),
                              QDate(2019, 12, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd")),
                              QStringLiteral("2025-12-31"));
    };
    struct Ask {
        QStringList lines;
        bool overCap; // its whole result is over the reply cap
    };
    std::vector<Ask> crowd;
    for (int i = 0; i < 32; ++i)
        crowd.push_back({chart("4"), false});
    for (int i = 0; i < 4; ++i)
        crowd.push_back({chart("8"), true});
    for (int i = 0; i < 32; ++i)
        crowd.push_back({search(i), false});

    const long long before = service.kib("VmRSS");
    std::atomic<int> answered{0}, refused{0}, wrong{0}, running{int(crowd.size())};
    std::mutex report;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < crowd.size(); ++i) {
        threads.emplace_back([&, i] {
            KeptConnection c("127.0.5." + std::to_string(1 + i % 16), service.port);
            const Json j = service.call(c, crowd[i].lines, 300000);
            const bool ok = RunningService::succeeded(j);
            const bool tooLarge = j.value("ret", 0) == 500 && j.value("data", Json::object()).value("code", 0) == 500;
            if (ok && !crowd[i].overCap)
                ++answered;
            else if (tooLarge && crowd[i].overCap)
                ++refused;
            else {
                ++wrong;
                std::lock_guard lock(report);
                std::fprintf(stderr, "request %zu: %s\n", i, j.dump().substr(0, 200).c_str());
            }
            --running;
        });
    }
    const QStringList page = firstPageLines(service.token);
    std::vector<double> probe;
    int probeFailed = 0;
    long long peak = 0;
    KeptConnection other("127.0.0.1", service.port);
    QElapsedTimer all, timer;
    all.start();
    while (running > 0) {
        timer.restart();
        if (RunningService::succeeded(service.call(other, page, 300000)))
            probe.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            ++probeFailed;
        peak = std::max(peak, service.kib("VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread &t : threads)
        t.join();
    const double seconds = double(all.nsecsElapsed()) / 1e9;
    const double hwm = double(service.kib("VmHWM")) / 1024.0;

    std::printf("%d entries, %d counterparts: 32 statistics by counterpart, 4 by a column that differs on every row, "
                "32 searches matching every row, at once; all answered in %.1f s\n",
                rows, counterparts, seconds);
    std::printf("service VmRSS %.1f MiB before, %.1f MiB at most while sampled\n", double(before) / 1024.0,
                double(peak) / 1024.0);
    std::printf("another address: %zu pages, p50 %.1f ms, p99 %.1f ms\n", probe.size(), percentile(probe, 0.5),
                percentile(probe, 0.99));
    Goals goals;
    goals.atMost("service peak resident (VmHWM)", hwm, 256, "MiB");
    goals.atLeast("statistics and searches answered", answered, 64, "replies");
    goals.atLeast("results over the cap refused before they were built", refused, 4, "replies");
    goals.require("no reply cut or answered otherwise", wrong == 0);
    goals.require("the other address answered every time", probeFailed == 0 && !probe.empty());
    return goals.exitCode();
}
