// Sessions end when their user's password changes, and when unused.
#include "accounttest.h"

#include "clock.h"
#include "database.h"

#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vemo::test;

namespace {

// A token that no login ever gave.
const QString kUnknownToken(64, QLatin1Char('0'));

// Adds helpers on AccountService that probe whether a token still works and that change a password
// by each route the tests cover.
class ServiceSessions : public AccountService {
protected:
    using AccountService::AccountService;

    // The reply to a method that needs nothing but a session.
    Json probe(const QString &token) { return call(token, {QStringLiteral("s=wkuser.getauths")}); }

    // What a token's request gets now: "live", or "ended" when the reply is
    // the one of an unknown token.
    std::string stateOf(const QString &token)
    {
        const Json j = probe(token);
        if (succeeded(j))
            return "live";
        // Comparing the whole reply with an unknown token's reply means "ended" holds only when
        // the service cannot tell the token from one it never issued; any other failure is
        // returned with its dump.
        return j == probe(kUnknownToken) ? "ended" : "other: " + j.dump();
    }

    // The password changes through the methods: the administrator (its
    // token) sets a sub-user's, changes its own, or asks for a new one.
    Json editSub(const QString &adminToken, const QString &sub, const QString &password)
    {
        // Looks up the sub-user's id through the administrator's token and sends the edit with p
        // set to the given password.
        return call(adminToken, {QStringLiteral("s=wkuser.useredit"), QStringLiteral("sid=") + subUserId(adminToken, sub.toStdString()),
                                 QStringLiteral("u=") + sub, QStringLiteral("a=0"), QStringLiteral("n=张三"),
                                 QStringLiteral("p=") + password});
    }
    // Always asks for the new password fresh99; the old password and the email must match for the
    // change to succeed.
    Json repwd(const QString &adminToken, const QString &admin, const QString &old, const QString &email)
    {
        return call(adminToken, {QStringLiteral("s=wkuser.repwd"), QStringLiteral("suser=") + admin,
                                 QStringLiteral("pwdold=") + old, QStringLiteral("pwdnew=fresh99"),
                                 QStringLiteral("semail=") + email});
    }
    // Posted without a session: the token field is empty, so it works whoever holds a token.
    Json lost(const QString &admin, const QString &email)
    {
        return parse(service.post({QStringLiteral("s=Wkuser.lost"), QStringLiteral("u=") + admin,
                                   QStringLiteral("e=") + email, QStringLiteral("t=") + nowT(), QStringLiteral("token=")}));
    }

    std::int64_t sessionRows()
    {
        vemo::service::Database db(vemo::service::Service::databaseFile(service.dataDir().toStdString()));
        auto st = db.prepare("SELECT count(*) FROM sessions");
        return st.step() ? st.intAt(0) : -1;
    }
};

TEST_F(ServiceSessions, ANewPasswordEndsTheSessionsOpenedWithTheOldOne)
{
    enum class Change { AdminSetsSubUser, AdminKeepsSubUser, Repwd, WrongOldRepwd, Lost, CreateAdmin };
    // Per the rows, a change the administrator makes to the sub-user ends only the sub-user's
    // sessions; repwd ends every administrator session except the one that made it; lost and
    // --create-admin end both administrator sessions.
    const struct {
        const char *what;
        Change change;
        // What the administrator's two sessions (the first makes the
        // change) and the sub-user's two sessions get afterwards.
        const char *admin1, *admin2, *sub1, *sub2;
    } cases[] = {
        {"administrator sets a sub-user's password", Change::AdminSetsSubUser, "live", "live", "ended", "ended"},
        {"administrator keeps a sub-user's password", Change::AdminKeepsSubUser, "live", "live", "live", "live"},
        {"repwd", Change::Repwd, "live", "ended", "live", "live"},
        {"repwd with a wrong old password", Change::WrongOldRepwd, "live", "live", "live", "live"},
        {"lost password", Change::Lost, "ended", "ended", "live", "live"},
        {"--create-admin", Change::CreateAdmin, "ended", "ended", "live", "live"},
    };
    // Each case gets its own users, chief01 with clerk01, chief02 with clerk02 and so on, so no
    // case sees another's sessions.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The number is padded to two digits with '0': n = 1 gives "chief01".
        const QString admin = QStringLiteral("chief%1").arg(++n, 2, 10, QLatin1Char('0'));
        const QString sub = QStringLiteral("clerk%1").arg(n, 2, 10, QLatin1Char('0'));
        const QString email = admin + QStringLiteral("@example.com");
        const QString admin1 = signUpAndLogin(admin, QStringLiteral("secret1"), email);
        const QString admin2 = login(admin, QStringLiteral("secret1"));
        ASSERT_TRUE(succeeded(addSubUser(admin1, sub, QStringLiteral("pass01"), QStringLiteral("0"))));
        const QString sub1 = login(sub, QStringLiteral("pass01"));
        const QString sub2 = login(sub, QStringLiteral("pass01"));
        // All four must work before the change, so any "ended" afterwards comes from the change.
        for (const QString &t : {admin1, admin2, sub1, sub2})
            ASSERT_EQ(stateOf(t), "live");

        switch (c.change) {
        case Change::AdminSetsSubUser:
            ASSERT_TRUE(succeeded(editSub(admin1, sub, QStringLiteral("newpass9"))));
            // A login with the new password shows the change took effect.
            EXPECT_FALSE(login(sub, QStringLiteral("newpass9")).isEmpty());
            break;
        case Change::AdminKeepsSubUser:
            ASSERT_TRUE(succeeded(editSub(admin1, sub, QStringLiteral("7.2-8.6"))));
            break;
        case Change::Repwd:
            ASSERT_TRUE(succeeded(repwd(admin1, admin, QStringLiteral("secret1"), email)));
            break;
        case Change::WrongOldRepwd:
            // A wrong old password must fail and end no session.
            ASSERT_FALSE(succeeded(repwd(admin1, admin, QStringLiteral("secret9"), email)));
            break;
        case Change::Lost:
            ASSERT_TRUE(succeeded(lost(admin, email)));
            break;
        case Change::CreateAdmin:
            // Resets the existing administrator's password through the service process instead of
            // a request.
            ASSERT_TRUE(service.createAdmin(admin, QStringLiteral("reset-01"))) << service.lastOutput().toStdString();
            break;
        }
        EXPECT_EQ(stateOf(admin1), c.admin1);
        EXPECT_EQ(stateOf(admin2), c.admin2);
        EXPECT_EQ(stateOf(sub1), c.sub1);
        EXPECT_EQ(stateOf(sub2), c.sub2);
    }
}

// Logins with the old password racing a change of it: however they
// interleave, no token from the old password works afterwards.
TEST_F(ServiceSessions, LoginsRacingAPasswordChangeLeaveNoTokenOfTheOldPassword)
{
    enum class Change { Repwd, Lost, AdminSetsSubUser, CreateAdmin };
    const struct {
        const char *what;
        Change change;
    } cases[] = {
        {"wkuser.repwd", Change::Repwd},
        {"Wkuser.lost", Change::Lost},
        {"wkuser.useredit with a new password", Change::AdminSetsSubUser},
        {"--create-admin", Change::CreateAdmin},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString admin = QStringLiteral("racer%1").arg(++n, 2, 10, QLatin1Char('0'));
        const QString sub = QStringLiteral("runner%1").arg(n, 2, 10, QLatin1Char('0'));
        const QString email = admin + QStringLiteral("@example.com");
        const QString changer = signUpAndLogin(admin, QStringLiteral("secret1"), email);
        ASSERT_TRUE(succeeded(addSubUser(changer, sub, QStringLiteral("pass01"), QStringLiteral("0"))));
        // Only the useredit case races the sub-user with pass01; every other case races the
        // administrator with secret1.
        const bool subUser = c.change == Change::AdminSetsSubUser;
        const QString user = subUser ? sub : admin;
        const QString oldPassword = subUser ? QStringLiteral("pass01") : QStringLiteral("secret1");

        // Four threads of at most 400 logins each.
        constexpr int kThreads = 4, kMaxLogins = 400;
        std::atomic<bool> stop{false};
        std::atomic<int> started{0}, refused{0};
        std::mutex mutex;
        QStringList tokens;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                // Each thread counts toward `started` once, on its first token; an empty token is
                // a refusal and the loop goes on until `stop` or 400 tries.
                bool counted = false;
                for (int i = 0; i < kMaxLogins && !stop; ++i) {
                    const QString token = login(user, oldPassword);
                    if (token.isEmpty()) {
                        ++refused;
                        continue;
                    }
                    // `tokens` is shared by all threads, so every append is made under the mutex.
                    std::lock_guard lock(mutex);
                    tokens << token;
                    if (!counted) {
                        counted = true;
                        ++started;
                    }
                }
            });
        // Every thread is logging in when the change runs.
        for (int i = 0; i < 3000 && started < kThreads; ++i)
            QThread::msleep(1);
        // This runs while the threads are still logging in with the old password.
        switch (c.change) {
        case Change::Repwd:
            EXPECT_TRUE(succeeded(repwd(changer, admin, QStringLiteral("secret1"), email)));
            break;
        case Change::Lost:
            EXPECT_TRUE(succeeded(lost(admin, email)));
            break;
        case Change::AdminSetsSubUser:
            EXPECT_TRUE(succeeded(editSub(changer, sub, QStringLiteral("newpass9"))));
            break;
        case Change::CreateAdmin:
            EXPECT_TRUE(service.createAdmin(admin, QStringLiteral("reset-01"))) << service.lastOutput().toStdString();
            break;
        }
        // Logins go on after the change until each thread was refused.
        for (int i = 0; i < 3000 && refused < kThreads; ++i)
            QThread::msleep(1);
        // Each thread checks `stop` before its next try, so joining waits at most for logins
        // already in flight.
        stop = true;
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(started, kThreads);
        // `refused` is summed over all threads, so this checks the total, not each thread.
        EXPECT_GE(refused, kThreads);
        QStringList working;
        // Every collected token, including those issued while the change ran, must now be ended.
        for (const QString &token : std::as_const(tokens))
            if (stateOf(token) != "ended")
                working << token;
        EXPECT_TRUE(working.isEmpty()) << working.size() << " of " << tokens.size() << " tokens still work";
    }
}

// Idle time through the service's clock: nothing sleeps.
class IdleSessions : public ::testing::Test {
protected:
    // The fixed clock is installed before the service is built, so the service takes every time
    // from it and idle time passes only through clock.advance.
    IdleSessions()
    {
        vemo::setClock(&clock);
        vemo::service::ServiceConfig config;
        config.pbkdf2Iterations = 10000;
        config.sessionIdleSeconds = kIdle;
        service = std::make_unique<vemo::service::Service>(dir.path().toStdString(), config);
    }
    ~IdleSessions() override
    {
        // The service is destroyed before the clock is cleared, so it never runs without the fixed
        // clock.
        service.reset();
        vemo::setClock(nullptr);
    }

    QString login() { return loginInProcess(*service, QStringLiteral("chief01"), QStringLiteral("secret1")); }

    // Unlike ServiceSessions::stateOf, a reply with ret 401 counts here as ended.
    std::string stateOf(const QString &token)
    {
        const Json j = callInProcess(*service, {QStringLiteral("s=wkuser.getauths"), QStringLiteral("t=") + nowT(),
                                                QStringLiteral("token=") + token});
        if (succeeded(j))
            return "live";
        return j["ret"] == 401 ? "ended" : "other: " + j.dump();
    }

    std::int64_t sessionRows()
    {
        auto st = service->database().prepare("SELECT count(*) FROM sessions");
        return st.step() ? st.intAt(0) : -1;
    }

    // The time of use is written at most every kIdle / 4 seconds.
    static constexpr std::int64_t kIdle = 40;
    vemo::FixedClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    QTemporaryDir dir;
    std::unique_ptr<vemo::service::Service> service;
};

TEST_F(IdleSessions, ASessionEndsOnlyAfterTheIdleTimeUnusedAndIsRemoved)
{
    std::string why;
    ASSERT_TRUE(service->createAdmin("chief01", "secret1", &why)) << why;
    const QString unused = login();
    const QString forgotten = login();
    const QString used = login();
    ASSERT_EQ(sessionRows(), 3);
    // Used every 9 s for 72 s, past the idle time.
    for (int i = 0; i < 8; ++i) {
        // Each use comes 9 s after the last one, under the 40 s idle time, while 8 uses span 72 s.
        clock.advance(9);
        ASSERT_EQ(stateOf(used), "live") << "after " << 9 * (i + 1) << " s";
    }
    // `unused` has been idle for 72 s, over the 40 s idle time.
    EXPECT_EQ(stateOf(unused), "ended");
    // The failed check removed `unused`'s row, while `forgotten`, also past the idle time, keeps
    // its row until a login.
    EXPECT_EQ(sessionRows(), 2);

    // A use soon after the last stored one is not written; the session
    // still lives the whole idle time after it, and ends at the latest one
    // write interval later.
    const QString recent = login();
    // 9 s after the login, inside the 10 s write interval, so this use is not stored.
    clock.advance(9);
    ASSERT_EQ(stateOf(recent), "live");
    clock.advance(kIdle - 1);
    EXPECT_EQ(stateOf(recent), "live");
    // `recent` was used at 9 s and 48 s after login; this check comes at 99 s, 51 s after the last
    // use, past kIdle + kIdle / 4 = 50.
    clock.advance(kIdle + kIdle / 4 + 1);
    EXPECT_EQ(stateOf(recent), "ended");

    // A login removes every session that has ended unseen.
    const QString fresh = login();
    // Only `fresh` remains: the rows of `forgotten`, `used` and `recent`, all past the idle time,
    // were removed by this login.
    EXPECT_EQ(sessionRows(), 1);
    EXPECT_EQ(stateOf(forgotten), "ended");
    EXPECT_EQ(stateOf(fresh), "live");
    EXPECT_EQ(stateOf(used), "ended");
}

} // namespace
