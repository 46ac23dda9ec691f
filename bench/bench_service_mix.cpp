// Clients, each on its own loopback address (127.0.1.x), against the
// service program over journal rows: logins, list pages, inserts,
// statistics and picture reads mixed. Every request is bounded by the
// run's time and a 60 s reply time-out. Beside it, in the same run and
// alternately, the same mix from one client alone: what a request costs
// the service when nothing else waits.
// Goals: no failed request; the crowd's time per answered request (the
// run's seconds over the requests answered) at most 1.25x the lone
// client's, so that the service's throughput holds up under the crowd.
// Usage: bench_service_mix [--short] [seconds a round (8)] [clients (200)] [rows (20000)] [pairs (5)]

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

namespace {

const char *const kMethods[] = {"login", "list", "insert", "statistics", "picture"};

struct Round {
    std::map<int, std::vector<double>> times;
    std::map<int, int> failed;
    std::vector<std::string> failures;
    double seconds = 0;
    int answered() const
    {
        int n = 0;
        for (const auto &[m, v] : times)
            n += int(v.size());
        return n;
    }
    int failedTotal() const
    {
        int n = 0;
        for (const auto &[m, f] : failed)
            n += f;
        return n;
    }
};

// `clients` clients for `seconds`; the requests each answered.
Round runRound(const RunningService &service, int clients, int seconds, long long &peak)
{
    Round round;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    auto client = [&](int index) {
        KeptConnection c("127.0.1." + std::to_string(1 + index), service.port);
        std::mt19937 rng{unsigned(index)};
        const QString token = service.token;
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
                round.times[method].push_back(ms);
            } else if (!stop) {
                ++round.failed[method];
                if (round.failures.size() < 10)
                    round.failures.push_back(std::string(kMethods[method]) + ": " + why);
            }
        }
    };

    std::vector<std::thread> threads;
    QElapsedTimer run;
    run.start();
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client, i);
    while (run.elapsed() < seconds * 1000LL) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peak = std::max(peak, service.kib("VmRSS"));
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    round.seconds = double(run.elapsed()) / 1000.0;
    return round;
}

void report(const char *what, const Round &r)
{
    std::printf("%s: %.1f s, %d answered, %d failed\n", what, r.seconds, r.answered(), r.failedTotal());
    std::printf("  %-11s %8s %7s %10s %10s\n", "method", "answered", "failed", "p50 ms", "p99 ms");
    for (int m = 0; m < 5; ++m) {
        const auto t = r.times.find(m);
        const std::vector<double> v = t == r.times.end() ? std::vector<double>() : t->second;
        const auto f = r.failed.find(m);
        std::printf("  %-11s %8zu %7d %10.1f %10.1f\n", kMethods[m], v.size(), f == r.failed.end() ? 0 : f->second,
                    percentile(v, 0.5), percentile(v, 0.99));
    }
    for (const std::string &f : r.failures)
        std::printf("  failed: %s\n", f.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : (isShort ? 1 : 8);
    const int clients = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 250) : (isShort ? 20 : 200);
    const int rows = argc > 3 ? std::max(100, std::atoi(argv[3])) : (isShort ? 5000 : 20000);
    const int pairs = argc > 4 ? std::max(5, std::atoi(argv[4])) : 5;
    raiseOpenFileLimit();

    RunningService service(rows);
    service.storePicture(1 << 20);
    std::printf("%d clients on 127.0.1.x beside one alone, %d s a round, %d rows\n", clients, seconds, rows);

    Goals goals;
    long long peak = 0;
    int failedTotal = 0;
    Round lastCrowd, lastAlone;
    // Seconds per answered request of a round; a round that failed a
    // request or answered none fails the pair.
    auto perRequest = [&](int n, Round &keep) {
        keep = runRound(service, n, seconds, peak);
        failedTotal += keep.failedTotal();
        return keep.answered() > 0 && keep.failedTotal() == 0 ? keep.seconds / keep.answered() : -1.0;
    };
    comparePairs(
        goals, "crowd's time per request / one client's", pairs, 1.25, [&] { return perRequest(clients, lastCrowd); },
        [&] { return perRequest(1, lastAlone); });
    report("last crowd round", lastCrowd);
    report("last lone round", lastAlone);
    goals.require("no failed request", failedTotal == 0);
    std::printf("service peak VmRSS %lld KiB, VmHWM %lld KiB\n", peak, service.kib("VmHWM"));
    return goals.exitCode();
}
