// Identical keyword searches arriving together right after a write, against
// the service program: 16 connections from addresses of their own send the
// same search of a book of 1,000,000 entries at once, while a client from
// another address lists a page; against one such search alone.
// Usage: bench_service_shared_scan [--short] [pairs (5)]
// Goal: the service's CPU for the 16 within 1.5x its CPU for one (each
// right after a write of its own). Baseline: 11-15x, the last reply after
// 2.9-5.0 s against 0.54-0.68 s alone.

#include "servicesetup.h"

#include <QCoreApplication>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <thread>
#include <vector>

using vemo::service::Json;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rows = quick ? 200000 : 1000000;
    RunningService service(0);
    {
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(vemo::service::Service::databaseFile(service.dir.path().toStdString()).c_str(), &db,
                              SQLITE_OPEN_READWRITE, nullptr),
              db);
        fillSpreadJournal(db, 1, "sys", rows, 1000);
        sqlite3_close(db);
    }
    const QStringList search = firstPageLines(service.token, QStringLiteral("单位"), QString(), QString());
    const QStringList page = firstPageLines(service.token);
    const QStringList insert = service.entryLines();
    KeptConnection writer("127.0.9.100", service.port);
    KeptConnection other("127.0.0.1", service.port);
    std::vector<std::unique_ptr<KeptConnection>> crowd;
    for (int i = 0; i < 16; ++i)
        crowd.push_back(std::make_unique<KeptConnection>("127.0.9." + std::to_string(1 + i), service.port));
    const long long pid = service.program.processId();
    std::vector<double> probe, lastReply;
    int failed = 0;

    // The service's CPU for `n` identical searches sent together right after a write.
    auto searches = [&](size_t n) -> double {
        if (!RunningService::succeeded(service.call(writer, insert)))
            return -1;
        const double before = processCpuSeconds(pid);
        std::barrier start(std::ptrdiff_t(n + 1));
        std::atomic<int> bad{0};
        std::atomic<bool> done{false};
        QElapsedTimer timer;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                bad += !RunningService::succeeded(service.call(*crowd[i], search, 120000));
            });
        std::thread probing;
        if (n > 1)
            probing = std::thread([&] {
                while (!done) {
                    QElapsedTimer t;
                    t.start();
                    if (RunningService::succeeded(service.call(other, page, 60000)))
                        probe.push_back(double(t.nsecsElapsed()) / 1e6);
                    else
                        ++failed;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        timer.start();
        start.arrive_and_wait();
        for (std::thread &t : threads)
            t.join();
        if (n > 1)
            lastReply.push_back(double(timer.nsecsElapsed()) / 1e9);
        done = true;
        if (probing.joinable())
            probing.join();
        // The probe's pages cost little; what the service used is read once it is quiet.
        const double after = processCpuSeconds(pid);
        failed += bad;
        return bad ? -1 : after - before;
    };

    Goals goals;
    comparePairs(
        goals, "CPU of 16 identical searches against one", pairs, 1.5, [&] { return searches(16); },
        [&] { return searches(1); });
    std::printf("%d entries; the 16 all answered after %.2f s (median); another address: %zu pages, p50 %.1f ms, "
                "p99 %.1f ms\n",
                rows, median(lastReply), probe.size(), percentile(probe, 0.5), percentile(probe, 0.99));
    goals.require("every search and page answered", failed == 0);
    return goals.exitCode();
}
