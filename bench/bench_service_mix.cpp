// 200 clients, each on its own loopback address (127.0.1.x), for a while
// against the service program over 20,000 journal rows: logins, list
// pages, inserts, statistics and picture reads mixed. Every request is
// bounded by the run's time and a 60 s reply time-out.
// Usage: bench_service_mix [seconds (60)] [clients (200)] [rows (20000)]
// Goal: no failed request. Baseline: what the service did before its
// limits and writer queue (28 of 6,594 failed; p50/p99 insert 1.47/11.4 s,
// login 1.90/12.0 s, list 1.33/2.1 s).

#include "servicesetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>


#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using vemo::service::Json;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int clients = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 250) : 200;
    const int rows = argc > 3 ? std::max(100, std::atoi(argv[3])) : 20000;
    raiseOpenFileLimit();

    RunningService service(rows);
    service.storePicture(1 << 20);

    const char *const methods[] = {"login", "list", "insert", "statistics", "picture"};
    const double baseP50[] = {1900, 1330, 1470, 0, 0}, baseP99[] = {12000, 2100, 11400, 0, 0};
    std::mutex mutex;
    std::map<int, std::vector<double>> times;
    std::map<int, int> failed;
    std::vector<std::string> failures;
    std::atomic<bool> stop{false};

    auto client = [&](int index) {
        KeptConnection c("127.0.1." + std::to_string(1 + index), service.port);
        std::mt19937 rng{unsigned(index)};
        QString token = service.token;
        QElapsedTimer timer;
        while (!stop) {
            const unsigned roll = rng() % 100;
            const int method = roll < 10 ? 0 : roll < 50 ? 1 : roll < 75 ? 2 : roll < 85 ? 3 : 4;
            timer.restart();
            bool ok = false;
            std::string why;
            if (method == 4) {
                int status = 0;
                std::string body;
                ok = c.exchange("GET", service.picturePath, {}, "Authorization: " + service.pictureGet + "\r\n", status,
                                body, 60000)
                    && status == 200 && body.size() == (1u << 20);
                why = "picture status " + std::to_string(status);
            } else {
                QStringList lines;
                if (method == 0) {
                    lines = {QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                             QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99"))};
                } else if (method == 1) {
                    lines = {QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=%1").arg(1 + int(rng() % 50)),
                             QStringLiteral("perpage=20"), QStringLiteral("fs2z=sr"), QStringLiteral("sdate=2020-01-01"),
                             QStringLiteral("edate=2099-12-31"), QStringLiteral("fjzb=sys"), QStringLiteral("xlike="),
                             QStringLiteral("xkey1="), QStringLiteral("xkey2="), QStringLiteral("xsort=0"),
                             QStringLiteral("token=") + token};
                } else if (method == 2) {
                    lines = service.entryLines();
                } else {
                    lines = {QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("fjzb=sys"),
                             QStringLiteral("xgroup=%1").arg(int(rng() % 2)), QStringLiteral("fs2z=0"),
                             QStringLiteral("sdate=2020-01-01"), QStringLiteral("edate=2099-12-31"),
                             QStringLiteral("xlike="), QStringLiteral("xkey1="), QStringLiteral("xkey2="),
                             QStringLiteral("token=") + token};
                }
                const Json j = service.call(c, lines);
                ok = RunningService::succeeded(j);
                why = j.dump().substr(0, 200);
            }
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            std::lock_guard lock(mutex);
            if (ok) {
                times[method].push_back(ms);
            } else if (!stop) {
                ++failed[method];
                if (failures.size() < 10)
                    failures.push_back(std::string(methods[method]) + ": " + why);
            }
        }
    };

    long long peak = 0;
    std::vector<std::thread> threads;
    QElapsedTimer run;
    run.start();
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client, i);
    while (run.elapsed() < seconds * 1000LL) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, service.kib("VmRSS"));
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = double(run.elapsed()) / 1000.0;

    int total = 0, failedTotal = 0;
    std::printf("%d clients on 127.0.1.x, %.0f s, %d rows\n", clients, elapsed, rows);
    std::printf("%-11s %8s %7s %10s %10s %14s\n", "method", "answered", "failed", "p50 ms", "p99 ms", "to baseline");
    for (int m = 0; m < 5; ++m) {
        const std::vector<double> &v = times[m];
        total += int(v.size()) + failed[m];
        failedTotal += failed[m];
        const double p50 = percentile(v, 0.5), p99 = percentile(v, 0.99);
        char ratio[64] = "";
        if (baseP50[m] > 0)
            std::snprintf(ratio, sizeof ratio, "%.2fx / %.2fx", p50 / baseP50[m], p99 / baseP99[m]);
        std::printf("%-11s %8zu %7d %10.1f %10.1f %14s\n", methods[m], v.size(), failed[m], p50, p99, ratio);
    }
    for (const std::string &f : failures)
        std::printf("  failed: %s\n", f.c_str());
    std::printf("%d requests (%.0f a second), %d failed (baseline 28 of 6,594; goal 0); service peak VmRSS %lld KiB, "
                "VmHWM %lld KiB\n",
                total, double(total) / elapsed, failedTotal, peak, service.kib("VmHWM"));
    return failedTotal ? 1 : 0;
}
