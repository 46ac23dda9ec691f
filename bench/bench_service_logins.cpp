// Concurrent logins against vemoservice: 50 logins at once beside the same
// 50 password hashes run on all cores, and the latency of requests that need
// no hash while the logins run.
// Usage: bench_service_logins [logins]
// Goals: the logins take at most twice the hashes; every request without a
// hash is answered within 50 ms.

#include "benchkit.h"
#include "httpclient.h"
#include "secrets.h"
#include "service.h"
#include "signing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

QStringList signedFields(QStringList fields)
{
    fields << QStringLiteral("sign=") + vemo::signDigest(fields);
    return fields;
}

vemo::HttpResponse post(const QString &url, const QStringList &fields)
{
    vemo::HttpRequest r;
    r.method = QStringLiteral("POST");
    r.url = url;
    r.headerLines = {QStringLiteral("Content-Type: application/x-www-form-urlencoded")};
    r.body = vemo::formEncode(fields);
    return vemo::httpExchange(r);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int logins = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const vemo::service::ServiceConfig defaults;

    // The hashes alone, spread over every core.
    QElapsedTimer timer;
    timer.start();
    {
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < cores; ++i)
            threads.emplace_back([&] {
                while (next++ < logins)
                    vemo::service::hashPassword(vemo::service::randomHex(16), defaults.pbkdf2Iterations);
            });
        for (std::thread &t : threads)
            t.join();
    }
    const double hashesMs = double(timer.nsecsElapsed()) / 1e6;

    QTemporaryDir dir;
    const QString binary = QStringLiteral(VEMOSERVICE_PATH);
    QProcess admin;
    admin.start(binary, {QStringLiteral("--data"), dir.path(), QStringLiteral("--create-admin"),
                         QStringLiteral("boss01"), QStringLiteral("--password"), QStringLiteral("secret-pass")});
    if (!admin.waitForFinished(60000) || admin.exitCode() != 0) {
        std::fprintf(stderr, "bench: cannot create the administrator\n");
        return 1;
    }
    QProcess service;
    const QString base = startService(service, binary, dir.path());
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench: vemoservice did not start\n");
        return 1;
    }
    const QString url = base + QStringLiteral("/api");
    auto loginFields = [] {
        return signedFields({QStringLiteral("s=wkuser.login"), QStringLiteral("ver=13"), QStringLiteral("u=boss01"),
                             QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-pass")),
                             QStringLiteral("t=") + QString::number(vemo::service::clientTimestampNow())});
    };
    post(url, loginFields()); // warm-up

    std::atomic<int> running{0}, failed{0};
    std::atomic<bool> started{false};
    std::vector<double> quick;
    timer.restart();
    std::vector<std::thread> clients;
    for (int i = 0; i < logins; ++i)
        clients.emplace_back([&] {
            ++running;
            started = true;
            const vemo::HttpResponse r = post(url, loginFields());
            if (!r.ok() || !r.body.contains("\"token\""))
                ++failed;
            --running;
        });
    // Requests without a hash (a session check that fails) while they run.
    while (!started)
        std::this_thread::yield();
    while (running > 0) {
        QElapsedTimer one;
        one.start();
        const vemo::HttpResponse r = post(url, signedFields({QStringLiteral("s=wkuser.list"),
                                                             QStringLiteral("token=") + QString(64, u'0'),
                                                             QStringLiteral("t=1")}));
        if (running > 0 && r.ok())
            quick.push_back(double(one.nsecsElapsed()) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread &t : clients)
        t.join();
    const double loginsMs = double(timer.nsecsElapsed()) / 1e6;
    service.terminate();
    service.waitForFinished(10000);

    std::printf("cores: %u, PBKDF2 iterations: %d\n", cores, defaults.pbkdf2Iterations);
    std::printf("%d hashes on %u threads:        %8.0f ms\n", logins, cores, hashesMs);
    std::printf("%d concurrent logins:           %8.0f ms  (%.2fx the hashes, goal <= 2x)%s\n", logins, loginsMs,
                loginsMs / hashesMs, failed ? "  SOME FAILED" : "");
    std::printf("requests without a hash meanwhile: %zu, median %.1f ms, 95%% %.1f ms, max %.1f ms (goal <= 50 ms)\n",
                quick.size(), percentile(quick, 0.5), percentile(quick, 0.95), percentile(quick, 1.0));
    return failed ? 1 : 0;
}
