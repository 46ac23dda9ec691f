// A long write against the service program: the deletion of a book of
// 300,000 entries while another account inserts entries from its own
// address and a third client lists pages with a session whose time of use
// is due every 2 s ("--session-idle 8").
// Usage: bench_service_book_delete [--short]
// Goals: the other account's insert p99 under 200 ms and the lister's page
// p99 under 50 ms over the whole deletion; the book gone from the file at
// the end. Baseline: the deletion held every writer 18.5-24 s; inserts and
// logins waited up to 20.4 s, a page whose time of use was due 18.2 s.

#include "servicesetup.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using vemo::service::Json;

namespace {

// Latencies in ms of a request sent again and again until stopped.
class Loop {
public:
    Loop(const RunningService &service, std::string address, QStringList lines)
        : m_thread([this, &service, address, lines] {
              KeptConnection c(address, service.port);
              while (!m_stop) {
                  QElapsedTimer t;
                  t.start();
                  const bool ok = RunningService::succeeded(service.call(c, lines, 60000));
                  std::lock_guard lock(m_mutex);
                  if (ok && m_counting)
                      m_ms.push_back(double(t.nsecsElapsed()) / 1e6);
                  m_failed += !ok;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~Loop() { stop(); }
    void count(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_counting = on;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<double> ms() const
    {
        std::lock_guard lock(m_mutex);
        return m_ms;
    }
    int failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<double> m_ms;
    int m_failed = 0;
    bool m_counting = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    const int rows = quick ? 30000 : 300000;
    RunningService service(0, {QStringLiteral("--session-idle"), QStringLiteral("8")});
    const QString token = QStringLiteral("token=") + service.token;
    KeptConnection admin("127.0.9.1", service.port);
    const Json book = service.call(admin,
                                   {QStringLiteral("s=Wusernum.insert"), QStringLiteral("jzbname=旧账"),
                                    QStringLiteral("jzbother="), QStringLiteral("jzbuser="), token});
    const std::string number = book.value("data", Json::object()).value("jzbnum", std::string());
    if (number.empty())
        RunningService::fail("no book: " + book.dump());
    const std::string file = vemo::service::Service::databaseFile(service.dir.path().toStdString());
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    fillSpreadJournal(db, 1, number, rows, 1000);
    auto left = [&] {
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT count(*) FROM journal WHERE jzbnum = ?1", -1, &st, nullptr), db);
        sqlite3_bind_text(st, 1, number.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(st), db);
        const std::int64_t n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    };

    // The administrator anew: its first session ended unused while the book was filled.
    const Json again = service.call(admin, {QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                                            QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99"))});
    const QString adminToken = QString::fromStdString(again.value("data", Json::object()).value("token", std::string()));
    if (adminToken.isEmpty())
        RunningService::fail("no new login: " + again.dump());

    // Another account, signed up and logged in.
    KeptConnection other("127.0.7.1", service.port);
    const Json signUp = service.call(other,
                                     {QStringLiteral("s=wkuser.xreg"), QStringLiteral("u=other01"),
                                      QStringLiteral("p=secret-99"), QStringLiteral("e=other@example.com")});
    const Json login = service.call(other,
                                    {QStringLiteral("s=wkuser.login"), QStringLiteral("u=other01"),
                                     QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99"))});
    const std::string otherToken = login.value("data", Json::object()).value("token", std::string());
    if (!RunningService::succeeded(signUp) || otherToken.empty())
        RunningService::fail("no other account: " + login.dump());
    QStringList insert = service.entryLines();
    for (QString &line : insert)
        if (line.startsWith(QStringLiteral("token=")))
            line = QStringLiteral("token=") + QString::fromStdString(otherToken);
    const QStringList page = firstPageLines(adminToken);
    Loop inserts(service, "127.0.7.2", insert);
    Loop pages(service, "127.0.8.1", page);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    inserts.count(true);
    pages.count(true);
    QElapsedTimer timer;
    timer.start();
    const Json gone =
        service.call(admin,
                     {QStringLiteral("s=Wusernum.delete"),
                      QStringLiteral("id=") + QString::fromStdString(book["data"].value("id", std::string())),
                      QStringLiteral("token=") + adminToken});
    const double replyMs = double(timer.nsecsElapsed()) / 1e6;
    std::int64_t remaining = left();
    while (remaining > 0 && timer.elapsed() < 600000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        remaining = left();
    }
    const double deletionSeconds = double(timer.nsecsElapsed()) / 1e9;
    // A time of use is due at least once more after the rows are gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    inserts.stop();
    pages.stop();
    sqlite3_close(db);

    const std::vector<double> insertMs = inserts.ms(), pageMs = pages.ms();
    std::printf("book of %d entries deleted: reply after %.1f ms, rows gone after %.1f s\n", rows, replyMs,
                deletionSeconds);
    std::printf("other account: %zu inserts, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", insertMs.size(),
                percentile(insertMs, 0.5), percentile(insertMs, 0.99), percentile(insertMs, 1.0));
    std::printf("lister: %zu pages, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", pageMs.size(), percentile(pageMs, 0.5),
                percentile(pageMs, 0.99), percentile(pageMs, 1.0));
    Goals goals;
    goals.require("the deletion answered and every row gone", RunningService::succeeded(gone) && remaining == 0);
    goals.atMost("other account's insert p99", percentile(insertMs, 0.99), 200, "ms");
    goals.atMost("lister's page p99", percentile(pageMs, 0.99), 50, "ms");
    goals.require("inserts and pages all answered",
                  inserts.failed() == 0 && pages.failed() == 0 && !insertMs.empty() && !pageMs.empty());
    return goals.exitCode();
}
