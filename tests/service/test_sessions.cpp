// Sessions end when their user's password changes, and when unused.
#include "accounttest.h"

#include "database.h"

#include <QThread>

using namespace vemo::test;

namespace {

// A token that no login ever gave.
const QString kUnknownToken(64, QLatin1Char('0'));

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
        return j == probe(kUnknownToken) ? "ended" : "other: " + j.dump();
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
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString admin = QStringLiteral("chief%1").arg(++n, 2, 10, QLatin1Char('0'));
        const QString sub = QStringLiteral("clerk%1").arg(n, 2, 10, QLatin1Char('0'));
        const QString email = admin + QStringLiteral("@example.com");
        const QString admin1 = signUpAndLogin(admin, QStringLiteral("secret1"), email);
        const QString admin2 = login(admin, QStringLiteral("secret1"));
        ASSERT_TRUE(succeeded(addSubUser(admin1, sub, QStringLiteral("pass01"), QStringLiteral("0"))));
        const QString sub1 = login(sub, QStringLiteral("pass01"));
        const QString sub2 = login(sub, QStringLiteral("pass01"));
        for (const QString &t : {admin1, admin2, sub1, sub2})
            ASSERT_EQ(stateOf(t), "live");

        auto editSub = [&](const QString &password) {
            return call(admin1, {QStringLiteral("s=wkuser.useredit"), QStringLiteral("sid=") + subUserId(admin1, sub.toStdString()),
                                 QStringLiteral("u=") + sub, QStringLiteral("a=0"), QStringLiteral("n=张三"),
                                 QStringLiteral("p=") + password});
        };
        auto repwd = [&](const QString &old) {
            return call(admin1, {QStringLiteral("s=wkuser.repwd"), QStringLiteral("suser=") + admin,
                                 QStringLiteral("pwdold=") + old, QStringLiteral("pwdnew=fresh99"),
                                 QStringLiteral("semail=") + email});
        };
        switch (c.change) {
        case Change::AdminSetsSubUser:
            ASSERT_TRUE(succeeded(editSub(QStringLiteral("newpass9"))));
            EXPECT_FALSE(login(sub, QStringLiteral("newpass9")).isEmpty());
            break;
        case Change::AdminKeepsSubUser:
            ASSERT_TRUE(succeeded(editSub(QStringLiteral("7.2-8.6"))));
            break;
        case Change::Repwd:
            ASSERT_TRUE(succeeded(repwd(QStringLiteral("secret1"))));
            break;
        case Change::WrongOldRepwd:
            ASSERT_FALSE(succeeded(repwd(QStringLiteral("secret9"))));
            break;
        case Change::Lost:
            ASSERT_TRUE(succeeded(parse(service.post({QStringLiteral("s=Wkuser.lost"), QStringLiteral("u=") + admin,
                                                      QStringLiteral("e=") + email, QStringLiteral("t=") + nowT(),
                                                      QStringLiteral("token=")}))));
            break;
        case Change::CreateAdmin:
            ASSERT_TRUE(service.createAdmin(admin, QStringLiteral("reset-01"))) << service.lastOutput().toStdString();
            break;
        }
        EXPECT_EQ(stateOf(admin1), c.admin1);
        EXPECT_EQ(stateOf(admin2), c.admin2);
        EXPECT_EQ(stateOf(sub1), c.sub1);
        EXPECT_EQ(stateOf(sub2), c.sub2);
    }
}

class IdleSessions : public ServiceSessions {
protected:
    IdleSessions() : ServiceSessions({QStringLiteral("--session-idle"), QStringLiteral("4")}) {}
};

TEST_F(IdleSessions, AnUnusedSessionEndsAndIsRemovedWhileOneInUseGoesOn)
{
    const QString unused = signUpAndLogin(QStringLiteral("chief01"), QStringLiteral("secret1"),
                                          QStringLiteral("chief01@example.com"));
    const QString forgotten = login(QStringLiteral("chief01"), QStringLiteral("secret1"));
    const QString used = login(QStringLiteral("chief01"), QStringLiteral("secret1"));
    ASSERT_EQ(sessionRows(), 3);
    // Used every second for six seconds, past the idle time of four.
    for (int i = 0; i < 6; ++i) {
        QThread::msleep(1000);
        ASSERT_EQ(stateOf(used), "live") << "after " << i + 1 << " s";
    }
    EXPECT_EQ(stateOf(unused), "ended");
    EXPECT_EQ(sessionRows(), 2);
    // A login removes every session that has ended unseen.
    const QString fresh = login(QStringLiteral("chief01"), QStringLiteral("secret1"));
    EXPECT_EQ(sessionRows(), 2);
    EXPECT_EQ(stateOf(forgotten), "ended");
    EXPECT_EQ(stateOf(fresh), "live");
    EXPECT_EQ(stateOf(used), "live");
}

} // namespace
