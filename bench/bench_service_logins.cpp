// Logins against the service program, each paired with what they are
// measured against in one run:
// - 50 concurrent logins beside the same PBKDF2 (prepared HMAC states, the
//   service's own) on as many threads; and one such hash beside OpenSSL's
//   PKCS5_PBKDF2_HMAC;
// - a crowd looping logins with made-up names from 15 addresses (60
//   connections each) while another address lists a journal page.
// Usage: bench_service_logins [--short] [crowd seconds (30)]
// Goals: the logins within 1.3x the hashes; the prepared hash at most 0.5x
// OpenSSL's; the other address's list page p99 under 50 ms, none failed.

#include "secrets.h"
#include "servicesetup.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using vemo::service::Json;

namespace {

const int kIterations = vemo::service::ServiceConfig().pbkdf2Iterations;

// Seconds for `count` PBKDF2 hashes run at once, one thread each.
double hashesAtOnce(int count)
{
    return secondsOf([count] {
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([] {
                vemo::service::pbkdf2Sha256(vemo::service::randomHex(16), vemo::service::randomBytes(16), kIterations);
            });
        for (std::thread &t : threads)
            t.join();
    });
}

double openSslHash()
{
    return secondsOf([] {
        const std::string secret = vemo::service::randomHex(16), salt = vemo::service::randomBytes(16);
        unsigned char out[32];
        PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), reinterpret_cast<const unsigned char *>(salt.data()),
                          int(salt.size()), kIterations, EVP_sha256(), sizeof out, out);
    });
}

QStringList loginLines(const QString &user, const QString &password)
{
    return {QStringLiteral("s=wkuser.login"), QStringLiteral("ver=13"), QStringLiteral("u=") + user,
            QStringLiteral("p=") + vemo::md5Hex(password)};
}

// An account whose password the service hashed itself, at its own work
// factor.
const QString kUser = QStringLiteral("loginer01"), kPassword = QStringLiteral("secret-pass");

// Seconds for `count` logins of that account sent at once, each on a
// connection of its own; negative when one failed.
double loginsAtOnce(const RunningService &service, int count)
{
    std::atomic<int> failed{0};
    const double seconds = secondsOf([&] {
        std::vector<std::thread> clients;
        for (int i = 0; i < count; ++i)
            clients.emplace_back([&] {
                KeptConnection c("127.0.0.1", service.port);
                if (!RunningService::succeeded(service.call(c, loginLines(kUser, kPassword))))
                    ++failed;
            });
        for (std::thread &t : clients)
            t.join();
    });
    return failed ? -1 : seconds;
}

// Kept connections from `addresses` addresses, each looping a login with a
// name that no account has, a new one every time.
class LoginCrowd {
public:
    LoginCrowd(const RunningService &service, int addresses, int perAddress)
    {
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < perAddress; ++i)
                m_threads.emplace_back([this, &service, a, i] { loop(service, a, i); });
    }
    ~LoginCrowd()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    int logins() const { return m_logins; }
    int failed() const { return m_failed; }

private:
    void loop(const RunningService &service, int address, int member)
    {
        KeptConnection c("127.0.7." + std::to_string(1 + address), service.port);
        for (int n = 0; !m_stop; ++n) {
            const QString name = QStringLiteral("nobody%1x%2x%3").arg(address).arg(member).arg(n);
            const Json j = service.call(c, loginLines(name, QStringLiteral("guessed-1")), 120000);
            // Refused for the name or password, as it should be.
            if (j.value("ret", 0) == 200 && j["data"].value("code", 0) == 401)
                ++m_logins;
            else if (!m_stop)
                ++m_failed;
        }
    }

    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_logins{0}, m_failed{0};
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool isShort = benchShort(argc, argv);
    const int crowdSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : isShort ? 5 : 30;
    const int addresses = isShort ? 4 : 15, perAddress = isShort ? 15 : 60;
    constexpr int kLogins = 50;
    raiseOpenFileLimit();
    Goals goals;
    std::printf("cores: %u, PBKDF2 iterations: %d\n", std::thread::hardware_concurrency(), kIterations);

    comparePairs(
        goals, "one PBKDF2 hash, prepared states / OpenSSL's", isShort ? 5 : 9, 0.5,
        [] {
            return secondsOf([] {
                vemo::service::pbkdf2Sha256(vemo::service::randomHex(16), vemo::service::randomBytes(16), kIterations);
            });
        },
        openSslHash);

    RunningService service(2000);
    {
        KeptConnection c("127.0.0.1", service.port);
        if (!RunningService::succeeded(service.call(c,
                                                    {QStringLiteral("s=wkuser.xreg"), QStringLiteral("u=") + kUser,
                                                     QStringLiteral("p=") + kPassword, QStringLiteral("e=a@b.cn")})))
            RunningService::fail("sign-up failed");
    }
    comparePairs(
        goals, "50 concurrent logins / 50 hashes on 50 threads", isShort ? 5 : 9, 1.3,
        [&] { return loginsAtOnce(service, kLogins); }, [] { return hashesAtOnce(kLogins); });

    const QStringList page = service.listPageLines();
    std::vector<double> times;
    int failed = 0, logins = 0, crowdFailed = 0;
    {
        const LoginCrowd crowd(service, addresses, perAddress);
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the crowd is in
        const int before = crowd.logins();
        KeptConnection c("127.0.0.1", service.port);
        QElapsedTimer run, timer;
        run.start();
        while (run.elapsed() < crowdSeconds * 1000LL) {
            timer.restart();
            if (RunningService::succeeded(service.call(c, page, 10000)))
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            else
                ++failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        logins = crowd.logins() - before;
        crowdFailed = crowd.failed();
    }
    std::printf("crowd: %d connections from %d addresses looping logins with made-up names, %d s: %d logins "
                "(%.0f a second), %d failed\n",
                addresses * perAddress, addresses, crowdSeconds, logins, logins / double(crowdSeconds), crowdFailed);
    std::printf("another address's list page: %zu requests, p50 %.1f ms, max %.1f ms\n", times.size(),
                percentile(times, 0.5), percentile(times, 1.0));
    goals.atMost("another address's list page p99 under the login crowd", percentile(times, 0.99), 50, "ms");
    goals.require("every list page of the other address answered", failed == 0 && !times.empty());
    goals.require("every login of the crowd answered", crowdFailed == 0);
    return goals.exitCode();
}
