// The WAL file under overlapping reads, against the service program: four
// readers looping a statistic that reads the whole book (about a second on
// 600,000 entries) while eight writers insert entries, each from an address
// of its own, and a client from another address lists a page.
// Usage: bench_service_wal [--short] [seconds (60)]
// Goals: the WAL file never over 64 MiB (sampled every 2 ms); the other
// address answered every time. Baseline: 3,980 MiB after 90 s, about
// 45 MiB/s, shrinking only once the readers stopped.

#include "servicesetup.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using vemo::service::Json;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : quick ? 10 : 60;
    const int rows = quick ? 100000 : 600000;
    RunningService service(0);
    {
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(vemo::service::Service::databaseFile(service.dir.path().toStdString()).c_str(), &db,
                              SQLITE_OPEN_READWRITE, nullptr),
              db);
        fillSpreadJournal(db, 1, "sys", rows, 50);
        sqlite3_close(db);
    }
    const std::string wal = vemo::service::Service::databaseFile(service.dir.path().toStdString()) + "-wal";
    const QString token = QStringLiteral("token=") + service.token;
    // A keyword makes the statistic read the rows of its range.
    const QStringList statistic = {QStringLiteral("s=Wjzblist.getchart"),
                                   QStringLiteral("xgroup=2"),
                                   QStringLiteral("ftype=srzc"),
                                   QStringLiteral("fs2z=0"),
                                   QStringLiteral("sdate=2020-01-01"),
                                   QStringLiteral("edate=2025-12-31"),
                                   QStringLiteral("fjzb=sys"),
                                   QStringLiteral("xlike=单位"),
                                   token};
    std::atomic<bool> stop{false};
    std::atomic<long long> largest{0};
    std::atomic<int> reads{0}, writes{0}, failed{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            struct stat st { };
            if (::stat(wal.c_str(), &st) == 0)
                largest = std::max<long long>(largest, st.st_size);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<double> readSeconds;
    std::mutex readMutex;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            KeptConnection c("127.0.6." + std::to_string(1 + i), service.port);
            while (!stop) {
                QElapsedTimer t;
                t.start();
                if (!RunningService::succeeded(service.call(c, statistic, 120000))) {
                    ++failed;
                    continue;
                }
                ++reads;
                std::lock_guard lock(readMutex);
                readSeconds.push_back(double(t.nsecsElapsed()) / 1e9);
            }
        });
    }
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            KeptConnection c("127.0.7." + std::to_string(1 + i), service.port);
            const QStringList insert = service.entryLines();
            while (!stop) {
                if (RunningService::succeeded(service.call(c, insert, 60000)))
                    ++writes;
                else
                    ++failed;
            }
        });
    }
    const QStringList page = firstPageLines(service.token);
    std::vector<double> probe;
    int probeFailed = 0;
    KeptConnection other("127.0.0.1", service.port);
    QElapsedTimer run, timer;
    run.start();
    while (run.elapsed() < seconds * 1000LL) {
        timer.restart();
        if (RunningService::succeeded(service.call(other, page, 60000)))
            probe.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            ++probeFailed;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();

    std::printf("%d entries, %d s: 4 readers (%d statistics, median %.2f s each), 8 writers (%d inserts), %d failed\n",
                rows, seconds, reads.load(), median(readSeconds), writes.load(), failed.load());
    std::printf("another address: %zu pages, p50 %.1f ms, p99 %.1f ms\n", probe.size(), percentile(probe, 0.5),
                percentile(probe, 0.99));
    Goals goals;
    goals.atMost("largest WAL file", double(largest) / 1048576.0, 64, "MiB");
    goals.require("readers and writers all answered", failed == 0 && reads > 0 && writes > 0);
    goals.require("the other address answered every time", probeFailed == 0 && !probe.empty());
    return goals.exitCode();
}
