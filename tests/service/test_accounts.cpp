/*
 * Exercises the service's account rules end to end: sub-user creation and its field checks, login
 * names that are unique without regard to case, the rights list, edits and password changes, the
 * lost-password outbox, and the refusal of administrator methods to sub-users. Every test starts
 * with the administrator boss01 signed up and logged in, its token kept in admin for the calls
 * that follow. outbox() runs the service binary on the same data directory to read what it queued.
 * databaseBytes() reads the raw database files so a test can search them for a secret.
 */
#include "accounttest.h"
#include "ledgertest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

using namespace vemo::test;

namespace {

class ServiceAccounts : public AccountService {
protected:
    void SetUp() override
    {
        AccountService::SetUp();
        admin = signUpAndLogin(QStringLiteral("boss01"), QStringLiteral("secret1"), QStringLiteral("boss@example.com"));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
        // administrator token.
        ASSERT_FALSE(admin.isEmpty());
    }

    // What `vemoservice --data DIR --outbox` prints.
    QString outbox()
    {
        QProcess p;
        p.start(serviceBinary(), {QStringLiteral("--data"), service.dataDir(), QStringLiteral("--outbox")});
        // Waits up to 30 seconds; on a timeout the exit-code check fails and the output read below
        // may be partial.
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        // Empty output means nothing is queued, which the lost-password test relies on before any
        // request succeeds.
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Every byte the service keeps in its database files.
    QByteArray databaseBytes()
    {
        QByteArray all;
        // The wildcard also catches side files that share the prefix, such as SQLite's -wal and
        // -shm, so a secret written only to a journal is still found.
        for (const QString &name : QDir(service.dataDir()).entryList({QStringLiteral("vemoservice.sqlite*")})) {
            QFile f(service.dataDir() + QLatin1Char('/') + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += f.readAll();
        }
        return all;
    }

    QString admin;
};

// The sub-user is created as Clerk01 and logs in as CLERK01, so the login name is matched without
// case but kept and reported as first typed.
TEST_F(ServiceAccounts, SubUserGetsItsRightsAndLogsInWhateverTheCaseTyped)
{
    const Json add = addSubUser(admin, QStringLiteral("Clerk01"), QStringLiteral("pass01"), QStringLiteral("0,1"));
    ASSERT_TRUE(succeeded(add)) << add.dump();
    const Json login = parse(service.post(loginFields(QStringLiteral("CLERK01"), QStringLiteral("pass01"))));
    ASSERT_TRUE(succeeded(login)) << login.dump();
    EXPECT_EQ(login["data"]["sauth"], "0,1");
    EXPECT_EQ(login["data"]["suser"], "Clerk01");
    const Json users = subUsers(admin);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["suser"], "Clerk01");
    EXPECT_EQ(users[0]["sname"], "张三");
    EXPECT_EQ(users[0]["sauth"], "0,1");
    // xauths names each code of sauth with its entry from the rights list: code 0 is 查看收支记账 and
    // code 1 is 增加收支记账, each in brackets, one after another.
    EXPECT_EQ(users[0]["xauths"], "[查看收支记账][增加收支记账]");
}

// No account may add a sub-user whose name matches, in any case, an existing sub-user or any
// administrator, its own included. A sign-up is held to the same rule.
TEST_F(ServiceAccounts, LoginNamesAreUniqueAcrossAccountsWithoutRegardToCase)
{
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk01"), QStringLiteral("pass01"), QStringLiteral("x"))));
    const QString other = signUpAndLogin(QStringLiteral("boss02"), QStringLiteral("secret2"),
                                         QStringLiteral("b2@example.com"));
    for (const char *name : {"clerk01", "CLERK01", "Boss01", "BOSS02"}) {
        SCOPED_TRACE(name);
        const Json j = addSubUser(other, QString::fromUtf8(name), QStringLiteral("pass02"), QStringLiteral("x"));
        EXPECT_EQ(j["data"]["code"], 409);
        EXPECT_EQ(j["data"]["msg"], "该用户名已被注册，请换一个用户名！");
    }
    EXPECT_EQ(parse(service.post(signUpFields(QStringLiteral("CLERK01"), QStringLiteral("secret3"),
                                              QStringLiteral("c@example.com"))))["data"]["code"],
              409);
    // The refused additions left the second account with no sub-users.
    EXPECT_TRUE(subUsers(other).empty());
}

// Each case is refused by the method itself, so the outer ret stays 200 and the refusal sits in
// data.code 400 with its own message.
TEST_F(ServiceAccounts, SubUserFieldsAndRightsCodesAreChecked)
{
    const struct {
        const char *user;
        const char *password;
        const char *rights;
        const char *msg;
    } cases[] = {
        {"  ", "pass01", "x", "用户登陆名不能为空，请重新输入"},
        {"clerk 1", "pass01", "x", "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {"张三丰", "pass01", "x", "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {"clerk01", "  ", "x", "用户密码不能为空，请重新输入"},
        {"clerk", "pass01", "x", "用户名太短啦，至少要有6位！"},
        {"clerk01", " 12345 ", "x", "密码，太短啦，至少要有6位！"},
        {"clerk01", "pass01", "99", "权限代码不正确！"},
        {"clerk01", "pass01", "8", "权限代码不正确！"},
        {"clerk01", "pass01", "0,,1", "权限代码不正确！"},
        {"clerk01", "pass01", "", "权限代码不正确！"},
        {"clerk01", "pass01", "x,0", "权限代码不正确！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.rights);
        const Json j = addSubUser(admin, QString::fromUtf8(c.user), QString::fromUtf8(c.password),
                                  QString::fromUtf8(c.rights));
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 400);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // None of the refused cases created a user.
    EXPECT_TRUE(subUsers(admin).empty());

    // Codes are kept in rising order, each once; blanks around a password stay.
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk01"), QStringLiteral(" pass01 "),
                                     QStringLiteral("5,0,5,3"))));
    // "5,0,5,3" is stored as "0,3,5": sorted, with the second 5 dropped.
    EXPECT_EQ(subUsers(admin)[0]["sauth"], "0,3,5");
    EXPECT_FALSE(login(QStringLiteral("clerk01"), QStringLiteral(" pass01 ")).isEmpty());
}

// Index i of items names right code i, so the list must reach at least index 7, the highest code.
TEST_F(ServiceAccounts, RightsListNamesEveryCodeInOrder)
{
    const Json j = call(admin, {QStringLiteral("s=wkuser.getauths"), QStringLiteral("qd=pc")});
    ASSERT_TRUE(succeeded(j)) << j.dump();
    const Json &items = j["data"]["items"];
    ASSERT_GE(items.size(), 8u);
    EXPECT_EQ(items[0], "查看收支记账");
    EXPECT_EQ(items[1], "增加收支记账");
    EXPECT_EQ(items[2], "修改、删除收支记账");
    EXPECT_EQ(items[3], "查看应收应付款");
    EXPECT_EQ(items[7], "增加、修改、删除非本月的记账");
}

// An edit whose password is the placeholder 7.2-8.6 keeps the old password while still applying
// the name and rights; any other value becomes the new password.
TEST_F(ServiceAccounts, PlaceholderKeepsThePasswordAndAnythingElseSetsIt)
{
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk01"), QStringLiteral("pass01"), QStringLiteral("0"))));
    const QString id = subUserId(admin, "clerk01");
    auto edit = [&](const QString &password, const QString &rights) {
        return call(admin, {QStringLiteral("s=wkuser.useredit"), QStringLiteral("sid=") + id,
                            QStringLiteral("u=clerk01"), QStringLiteral("a=") + rights, QStringLiteral("n=李四"),
                            QStringLiteral("p=") + password});
    };
    // The placeholder is refused as a password at login, while pass01 still works.
    ASSERT_TRUE(succeeded(edit(QStringLiteral("7.2-8.6"), QStringLiteral("0,3"))));
    EXPECT_FALSE(login(QStringLiteral("clerk01"), QStringLiteral("pass01")).isEmpty());
    EXPECT_TRUE(login(QStringLiteral("clerk01"), QStringLiteral("7.2-8.6")).isEmpty());
    const Json users = subUsers(admin);
    EXPECT_EQ(users[0]["sname"], "李四");
    EXPECT_EQ(users[0]["sauth"], "0,3");

    // Rights x clear every code, so the next login reports an empty sauth.
    ASSERT_TRUE(succeeded(edit(QStringLiteral("newpass9"), QStringLiteral("x"))));
    EXPECT_TRUE(login(QStringLiteral("clerk01"), QStringLiteral("pass01")).isEmpty());
    const Json j = parse(service.post(loginFields(QStringLiteral("clerk01"), QStringLiteral("newpass9"))));
    ASSERT_TRUE(succeeded(j));
    EXPECT_EQ(j["data"]["sauth"], "");
}

// An edit that names another account's sub-user, the administrator's own kid, or an id that is not
// a number gets the same 404. Deletion by name gets 404 for the other account's sub-user and for
// either administrator.
TEST_F(ServiceAccounts, SubUsersAreChangedOnlyWithinTheCallersAccountAndNeverTheAdministrator)
{
    const QString other = signUpAndLogin(QStringLiteral("boss02"), QStringLiteral("secret2"),
                                         QStringLiteral("b2@example.com"));
    ASSERT_TRUE(succeeded(addSubUser(other, QStringLiteral("theirs1"), QStringLiteral("pass02"), QStringLiteral("0"))));
    const QString theirs = subUserId(other, "theirs1");
    const Json me = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret1"))));
    const QString adminId = QString::fromStdString(me["data"]["kid"].get<std::string>());
    for (const QString &sid : {theirs, adminId, QStringLiteral("abc")}) {
        SCOPED_TRACE(sid.toStdString());
        const Json j = call(admin, {QStringLiteral("s=wkuser.useredit"), QStringLiteral("sid=") + sid,
                                    QStringLiteral("u=theirs1"), QStringLiteral("a=0,1,2"), QStringLiteral("n=x"),
                                    QStringLiteral("p=hacked1")});
        EXPECT_EQ(j["data"]["code"], 404);
    }
    for (const char *name : {"theirs1", "boss01", "boss02"}) {
        SCOPED_TRACE(name);
        const Json j = call(admin, {QStringLiteral("s=wkuser.userdelete"), QStringLiteral("u=") + QString::fromUtf8(name)});
        EXPECT_EQ(j["data"]["code"], 404);
    }
    EXPECT_FALSE(login(QStringLiteral("theirs1"), QStringLiteral("pass02")).isEmpty());
    EXPECT_FALSE(login(QStringLiteral("boss01"), QStringLiteral("secret1")).isEmpty());
    EXPECT_EQ(subUsers(other)[0]["sauth"], "0");
    // The administrator is never in its own sub-user list, so the list is still empty here.
    EXPECT_TRUE(subUsers(admin).empty()) << "the list holds sub-users only";
}

// A sub-user holding rights 0 and 1 sends each administrator method directly and must get 403 with
// the administrator-only message, with nothing changed.
TEST_F(ServiceAccounts, SubUserIsRefusedEveryAdministratorMethodSentByHand)
{
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk01"), QStringLiteral("pass01"), QStringLiteral("0,1"))));
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk02"), QStringLiteral("pass02"), QStringLiteral("0"))));
    const Json book = insertBook(admin, QStringLiteral("门店"), QStringLiteral("clerk01,"));
    ASSERT_TRUE(succeeded(book));
    const QString bookId = QString::fromStdString(book["data"]["id"].get<std::string>());
    const QString clerk = login(QStringLiteral("clerk01"), QStringLiteral("pass01"));
    ASSERT_FALSE(clerk.isEmpty());
    const QString clerk2 = subUserId(admin, "clerk02");

    const QStringList requests[] = {
        {QStringLiteral("s=wkuser.getusers")},
        {QStringLiteral("s=Wkuser.getusers")},
        {QStringLiteral("s=wkuser.useradd"), QStringLiteral("sid=0"), QStringLiteral("u=clerk03"),
         QStringLiteral("a=0,1,2,3,4,5,7"), QStringLiteral("n=x"), QStringLiteral("p=pass03")},
        {QStringLiteral("s=wkuser.useredit"), QStringLiteral("sid=") + clerk2, QStringLiteral("u=clerk02"),
         QStringLiteral("a=0,1,2,3,4,5,7"), QStringLiteral("n=x"), QStringLiteral("p=hacked1")},
        {QStringLiteral("s=wkuser.userdelete"), QStringLiteral("u=clerk02")},
        {QStringLiteral("s=wkuser.repwd"), QStringLiteral("suser=clerk01"), QStringLiteral("pwdold=pass01"),
         QStringLiteral("pwdnew=hacked1"), QStringLiteral("semail=c@example.com")},
        {QStringLiteral("s=Wusernum.insert"), QStringLiteral("jzbname=x"), QStringLiteral("jzbother="),
         QStringLiteral("jzbuser=")},
        {QStringLiteral("s=Wusernum.update"), QStringLiteral("id=") + bookId, QStringLiteral("jzbname=x"),
         QStringLiteral("jzbother="), QStringLiteral("jzbuser=clerk01,clerk02,")},
        {QStringLiteral("s=Wusernum.delete"), QStringLiteral("id=") + bookId},
    };
    for (const QStringList &fields : requests) {
        SCOPED_TRACE(fields.join(QLatin1Char('&')).toStdString());
        const Json j = call(clerk, fields);
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 403);
        EXPECT_EQ(j["data"]["msg"], "【该功能仅限管理员操作】，请联系您的账本管理员。");
    }
    // Nothing changed.
    const Json users = subUsers(admin);
    ASSERT_EQ(users.size(), 2u);
    // users[1] is clerk02, whose rights stay "0" after the refused edit.
    EXPECT_EQ(users[1]["sauth"], "0");
    EXPECT_FALSE(login(QStringLiteral("clerk02"), QStringLiteral("pass02")).isEmpty());
    EXPECT_FALSE(login(QStringLiteral("clerk01"), QStringLiteral("pass01")).isEmpty());
    const Json list = books(clerk);
    // Refusing Wusernum.update and Wusernum.delete left the book and its member list as they were.
    ASSERT_EQ(list.size(), 1u) << "a sub-user still sees the books";
    EXPECT_EQ(list[0]["jzbname"], "门店");
    EXPECT_EQ(list[0]["jzbuser"], "clerk01,");
    // The rights list is no administrator's secret.
    EXPECT_TRUE(succeeded(call(clerk, {QStringLiteral("s=wkuser.getauths"), QStringLiteral("qd=pc")})));
}

// Rights 0 and 1 let the clerk list and add in the sys book and in a book listing it as a member.
// With no right 2 it cannot change or delete even its own entry. In a book without it as a member,
// listing and adding are both refused.
TEST_F(ServiceAccounts, SubUserWithViewAndAddRightsMeetsExactlyThemInTheJournal)
{
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk01"), QStringLiteral("pass01"), QStringLiteral("0,1"))));
    const Json shop = insertBook(admin, QStringLiteral("门店"), QStringLiteral("clerk01,"));
    const Json store = insertBook(admin, QStringLiteral("仓库"), QString());
    ASSERT_TRUE(succeeded(shop) && succeeded(store));
    const QString shopNumber = QString::fromStdString(shop["data"]["jzbnum"].get<std::string>());
    const QString storeNumber = QString::fromStdString(store["data"]["jzbnum"].get<std::string>());
    const QString clerk = login(QStringLiteral("clerk01"), QStringLiteral("pass01"));
    ASSERT_FALSE(clerk.isEmpty());

    auto journal = [&](const char *method, const QStringList &fields) {
        return call(clerk, QStringList{QStringLiteral("s=") + QString::fromLatin1(method)} + fields);
    };
    std::map<QString, std::int64_t> ids;
    for (const QString &book : {QStringLiteral("sys"), shopNumber}) {
        SCOPED_TRACE(book.toStdString());
        const Json add = journal("wjzblist.jzbinsert", LedgerService::entryFields({{QStringLiteral("fjzb"), book}}));
        ASSERT_TRUE(succeeded(add)) << add.dump();
        ids[book] = add["data"]["id"].get<std::int64_t>();
        const Json list = journal("Wjzblist.getListpage", LedgerService::listFields({{QStringLiteral("fjzb"), book}}));
        ASSERT_TRUE(succeeded(list)) << list.dump();
        ASSERT_EQ(list["data"]["items"].size(), 1u);
        // fuser records the sub-user who made the entry, not the administrator.
        EXPECT_EQ(list["data"]["items"][0]["fuser"], "clerk01");
    }
    // Its own entry, but no right "2": no change and no deletion.
    const QString id = QString::number(ids[QStringLiteral("sys")]);
    const Json change = journal("wjzblist.jzbupdate",
                                LedgerService::entryFields({{QStringLiteral("id"), id}, {QStringLiteral("jmoney"), QStringLiteral("99")}}));
    EXPECT_EQ(change["data"]["code"], 403) << change.dump();
    const Json remove = journal("Wjzblist.jzbdelete", {QStringLiteral("id=") + id, QStringLiteral("jfid="),
                                                       QStringLiteral("jmoney=12.5")});
    EXPECT_EQ(remove["data"]["code"], 403) << remove.dump();
    // A book of which it is no member, whatever it sends.
    for (const char *method : {"Wjzblist.getListpage", "wjzblist.jzbinsert"}) {
        SCOPED_TRACE(method);
        const QStringList fields = std::string(method) == "wjzblist.jzbinsert"
            ? LedgerService::entryFields({{QStringLiteral("fjzb"), storeNumber}})
            : LedgerService::listFields({{QStringLiteral("fjzb"), storeNumber}});
        EXPECT_EQ(journal(method, fields)["data"]["code"], 403);
    }
    // The administrator's default listing holds one entry, still at 12.5, the amount it was made
    // with, so the refused change to 99 did not land.
    const Json mine = call(admin, QStringList{QStringLiteral("s=Wjzblist.getListpage")} + LedgerService::listFields());
    ASSERT_EQ(mine["data"]["items"].size(), 1u);
    EXPECT_EQ(mine["data"]["items"][0]["jmoney"], 12.5) << "the refused change left the entry";
}

TEST_F(ServiceAccounts, PasswordChangeNeedsTheTokensOwnNameAndTheOldPassword)
{
    auto change = [&](const QString &suser, const QString &old, const QString &fresh, const QString &email) {
        return call(admin, {QStringLiteral("s=wkuser.repwd"), QStringLiteral("suser=") + suser,
                            QStringLiteral("pwdold=") + old, QStringLiteral("pwdnew=") + fresh,
                            QStringLiteral("semail=") + email});
    };
    signUpAndLogin(QStringLiteral("boss02"), QStringLiteral("secret2"), QStringLiteral("b2@example.com"));
    const struct {
        const char *suser, *old, *fresh, *email;
        int code;
    } refused[] = {
        {"boss02", "secret2", "taken99", "x@example.com", 403},
        {"boss01", "secret9", "taken99", "x@example.com", 401},
        {"boss01", "secret1", "12345", "x@example.com", 400},
        {"boss01", "secret1", "taken99", "a@b.c", 400},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(std::string(c.suser) + "/" + c.old + "/" + c.fresh + "/" + c.email);
        const Json j = change(QString::fromUtf8(c.suser), QString::fromUtf8(c.old), QString::fromUtf8(c.fresh),
                              QString::fromUtf8(c.email));
        EXPECT_EQ(j["data"]["code"], c.code) << j.dump();
    }
    // The refused call naming boss02 changed neither its password nor anything else.
    EXPECT_FALSE(login(QStringLiteral("boss02"), QStringLiteral("secret2")).isEmpty());
    EXPECT_TRUE(login(QStringLiteral("boss02"), QStringLiteral("taken99")).isEmpty());
    EXPECT_FALSE(login(QStringLiteral("boss01"), QStringLiteral("secret1")).isEmpty());

    ASSERT_TRUE(succeeded(change(QStringLiteral("BOSS01"), QStringLiteral("secret1"), QStringLiteral("fresh99"),
                                 QStringLiteral("new@example.com"))));
    EXPECT_TRUE(login(QStringLiteral("boss01"), QStringLiteral("secret1")).isEmpty());
    const Json j = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("fresh99"))));
    ASSERT_TRUE(succeeded(j));
    EXPECT_EQ(j["data"]["email"], "new@example.com");
}

// A lost-password request succeeds only when name and email both match a user. The new password is
// queued in the outbox and does not appear in the database, either as plain text or as the login
// digest.
TEST_F(ServiceAccounts, LostPasswordGoesToTheOutboxAndNeverIntoTheDatabase)
{
    ASSERT_TRUE(succeeded(addSubUser(admin, QStringLiteral("clerk01"), QStringLiteral("pass01"), QStringLiteral("0"))));
    auto lost = [&](const QString &user, const QString &email) {
        return parse(service.post({QStringLiteral("s=Wkuser.lost"), QStringLiteral("u=") + user,
                                   QStringLiteral("e=") + email, QStringLiteral("t=") + nowT(),
                                   QStringLiteral("token=")}));
    };
    const struct {
        const char *user, *email;
    } refused[] = {{"boss01", "other@example.com"}, {"nobody1", "boss@example.com"}, {"clerk01", ""}};
    for (const auto &c : refused) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.email);
        EXPECT_EQ(lost(QString::fromUtf8(c.user), QString::fromUtf8(c.email))["data"]["code"], 401);
    }
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_FALSE(login(QStringLiteral("boss01"), QStringLiteral("secret1")).isEmpty());

    // Name and email are matched without case and with blanks trimmed, while the outbox holds the
    // stored forms.
    const Json j = lost(QStringLiteral("BOSS01"), QStringLiteral(" Boss@Example.com "));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    // An outbox line is four tab-separated fields; only the email, name and new password are
    // checked here.
    const QStringList notice = outbox().trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(notice.size(), 4) << outbox().toStdString();
    EXPECT_EQ(notice[1], QStringLiteral("boss@example.com"));
    EXPECT_EQ(notice[2], QStringLiteral("boss01"));
    const QString password = notice[3];
    ASSERT_GE(password.size(), 8);

    const QByteArray db = databaseBytes();
    ASSERT_FALSE(db.isEmpty());
    EXPECT_FALSE(db.contains(password.toUtf8()));
    // Login sends md5Hex(password), so that digest lets anyone log in just as the password does;
    // it must not be stored either.
    EXPECT_FALSE(db.contains(vemo::md5Hex(password).toUtf8())) << "the login digest is no better than the password";
    EXPECT_TRUE(login(QStringLiteral("boss01"), QStringLiteral("secret1")).isEmpty());
    EXPECT_FALSE(login(QStringLiteral("boss01"), password).isEmpty());
    // The outbox file must be readable and writable by its owner only, since it holds plain
    // passwords.
    EXPECT_TRUE(QFile(vemo::service::Service::outboxFile(service.dataDir().toStdString()).c_str()).permissions()
                == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
}

// Deleting a sub-user by name, in any case, removes it wherever it sits in each book's member
// list: both "clerk01,clerk02," and "clerk02,clerk01," become "clerk02,".
TEST_F(ServiceAccounts, DeletedSubUserLeavesEveryMemberListAndCannotLogIn)
{
    for (const char *name : {"clerk01", "clerk02"})
        ASSERT_TRUE(succeeded(addSubUser(admin, QString::fromUtf8(name), QStringLiteral("pass01"), QStringLiteral("0"))));
    ASSERT_TRUE(succeeded(insertBook(admin, QStringLiteral("一"), QStringLiteral("clerk01,clerk02,"))));
    ASSERT_TRUE(succeeded(insertBook(admin, QStringLiteral("二"), QStringLiteral("clerk02,clerk01,"))));
    const QString clerk = login(QStringLiteral("clerk01"), QStringLiteral("pass01"));
    ASSERT_FALSE(clerk.isEmpty());

    const Json j = call(admin, {QStringLiteral("s=wkuser.userdelete"), QStringLiteral("u=CLERK01")});
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_EQ(j["data"]["msg"], "del");
    const Json list = books(admin);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["jzbuser"], "clerk02,");
    EXPECT_EQ(list[1]["jzbuser"], "clerk02,");
    EXPECT_TRUE(login(QStringLiteral("clerk01"), QStringLiteral("pass01")).isEmpty());
    // The old token now fails at the envelope level with ret 401, not inside data.
    EXPECT_EQ(call(clerk, {QStringLiteral("s=Wusernum.getlist")})["ret"], 401) << "its sessions end";
}

} // namespace
