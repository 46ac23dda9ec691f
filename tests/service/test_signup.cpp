/*
 * Drives sign-up requests against a running ServiceProcess and checks each reply. A refusal still
 * has an outer ret of 200, while data.code carries 400 for a bad field or 409 for a taken name,
 * together with the exact message. After refusals a login attempt shows that no account was
 * stored, and after an acceptance it shows that the given password works.
 */
#include "servicetest.h"

using namespace vemo::test;

namespace {

class ServiceSignUp : public ::testing::Test {
protected:
    // A service that failed to start fails each test here at once and prints its last output, so
    // no case runs against a dead process.
    void SetUp() override { ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString(); }

    // True only when a login with exactly these fields is answered as a success; the tests use it
    // to prove whether sign-up stored an account.
    bool canLogin(const QString &user, const QString &password)
    {
        return succeeded(parse(service.post(loginFields(user, password))));
    }
    ServiceProcess service;
};

TEST_F(ServiceSignUp, FieldRulesInTheClientsOrder)
{
    // Each case breaks a single rule. For example, "alic1" has 5 characters, one below the minimum
    // of 6, and the 31-character name and password are one over the limit of 30.
    const struct {
        const char *user;
        const char *password;
        const char *email;
        const char *msg;
    } cases[] = {
        {"alice 01", "secret1", "me@example.com", "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {"张三丰abc", "secret1", "me@example.com", "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {"alice_01", "secret1", "me@example.com", "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {"", "secret1", "me@example.com", "请输入要注册的管理员用户名！！"},
        {"alice01", "   ", "me@example.com", "请输入管理员密码！！"},
        {"alic1", "secret1", "me@example.com", "用户名太短啦，至少要有6位！"},
        {"alice01", "12345", "me@example.com", "密码，太短啦，至少要有6位！"},
        {"alice01", " 12345 ", "me@example.com", "密码前后不能有空格，请重新输入！"},
        {"alice01", "secret1 ", "me@example.com", "密码前后不能有空格，请重新输入！"},
        {"alice01", "\tsecret1", "me@example.com", "密码前后不能有空格，请重新输入！"},
        {"alice01", "secret1", "a@b.c", nullptr},  // e-mail too short: wording is ours
        {"alice01", "secret1", "  a@b  ", nullptr},
        {"a234567890123456789012345678901", "secret1", "me@example.com", "用户名太长啦，最多30位！"},
        {"alice01", "1234567890123456789012345678901", "me@example.com", "密码太长啦，最多30位！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password + " / " + c.email);
        const Json j = parse(service.post(signUpFields(QString::fromUtf8(c.user), QString::fromUtf8(c.password),
                                                       QString::fromUtf8(c.email))));
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 400);
        // A null message marks the e-mail cases: for these only the fixed substring has to appear
        // in the message, not an exact text.
        if (c.msg)
            EXPECT_EQ(j["data"]["msg"], c.msg);
        else
            EXPECT_NE(j["data"]["msg"].get<std::string>().find("密保邮箱"), std::string::npos);
    }
    // If any refused case had created an account, this login would succeed.
    EXPECT_FALSE(canLogin(QStringLiteral("alice01"), QStringLiteral("secret1")));
}

TEST_F(ServiceSignUp, ControlCharactersAreRefusedInEveryField)
{
    // In "secret\x1b" "1" the literal is split so that the trailing 1 is not read as a third hex
    // digit of the escape.
    const struct {
        QString user, password, email;
        const char *msg;
    } cases[] = {
        {QStringLiteral("alice\t01"), QStringLiteral("secret1"), QStringLiteral("me@example.com"),
         "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {QStringLiteral("alice01\x01"), QStringLiteral("secret1"), QStringLiteral("me@example.com"),
         "用户名仅限英文和字母,不能用汉字和特殊符号！！"},
        {QStringLiteral("alice01"), QStringLiteral("sec\nret1"), QStringLiteral("me@example.com"),
         "密码不能包含控制字符（如换行、制表符）！"},
        {QStringLiteral("alice01"), QStringLiteral("secret\x1b" "1"), QStringLiteral("me@example.com"),
         "密码不能包含控制字符（如换行、制表符）！"},
        {QStringLiteral("alice01"), QStringLiteral("secret1\x7f"), QStringLiteral("me@example.com"),
         "密码不能包含控制字符（如换行、制表符）！"},
        {QStringLiteral("alice01"), QStringLiteral("secret1"), QStringLiteral("me@exa\rmple.com"),
         "密保邮箱不能包含控制字符（如换行、制表符）！"},
        {QStringLiteral("alice01"), QStringLiteral("secret1"), QStringLiteral("me@example.com\x1f\x7f"),
         "密保邮箱不能包含控制字符（如换行、制表符）！"},
    };
    for (const auto &c : cases) {
        // The trace joins the three fields with '/' so that a failure names the case.
        SCOPED_TRACE((c.user + u'/' + c.password + u'/' + c.email).toStdString());
        const Json j = parse(service.post(signUpFields(c.user, c.password, c.email)));
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 400);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // The refusals above must have left alice01 unused, since the sign-up below takes that name.
    EXPECT_FALSE(canLogin(QStringLiteral("alice01"), QStringLiteral("secret1")));
    // Control characters around a password count as blanks around it: refused,
    // since login would never match; around the e-mail address they are trimmed.
    const Json blanks = parse(service.post(signUpFields(QStringLiteral("alice01"), QStringLiteral("\tsecret1\n"),
                                                        QStringLiteral("me@example.com"))));
    EXPECT_EQ(blanks["data"]["code"], 400);
    EXPECT_EQ(blanks["data"]["msg"], "密码前后不能有空格，请重新输入！");
    // The trailing CR LF of the address is trimmed, so this sign-up is accepted.
    EXPECT_TRUE(succeeded(parse(service.post(signUpFields(QStringLiteral("alice01"), QStringLiteral("secret1"),
                                                          QStringLiteral("me@example.com\r\n"))))));
    // Shows that the accepted sign-up stored the plain password.
    EXPECT_TRUE(canLogin(QStringLiteral("alice01"), QStringLiteral("secret1")));
}

TEST_F(ServiceSignUp, AcceptedAccountLogsInWithItsPassword)
{
    const Json j = parse(service.post(signUpFields(QStringLiteral("alice01"), QStringLiteral("secret1"),
                                                   QStringLiteral("alice@example.com"))));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_TRUE(canLogin(QStringLiteral("alice01"), QStringLiteral("secret1")));
    const Json login = parse(service.post(loginFields(QStringLiteral("alice01"), QStringLiteral("secret1"))));
    EXPECT_EQ(login["data"]["email"], "alice@example.com");
    // The login reply returns the stored address and this rights list for a freshly signed-up
    // account.
    EXPECT_EQ(login["data"]["sauth"], "0,1,2,3,4,5,7,99");
}

TEST_F(ServiceSignUp, SixBytesAreEnoughEverywhere)
{
    EXPECT_TRUE(succeeded(parse(service.post(
        signUpFields(QStringLiteral("abc123"), QStringLiteral("123456"), QStringLiteral("a@b.cn"))))));
    EXPECT_TRUE(canLogin(QStringLiteral("abc123"), QStringLiteral("123456")));
}

TEST_F(ServiceSignUp, TakenNameIsRefusedWhateverItsCase)
{
    ASSERT_TRUE(succeeded(parse(service.post(
        signUpFields(QStringLiteral("alice01"), QStringLiteral("secret1"), QStringLiteral("alice@example.com"))))));
    // The upper-case spelling is also answered 409, so names are compared without regard to case.
    for (const char *name : {"alice01", "ALICE01"}) {
        SCOPED_TRACE(name);
        const Json j = parse(service.post(
            signUpFields(QString::fromUtf8(name), QStringLiteral("other22"), QStringLiteral("x@example.com"))));
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 409);
        EXPECT_EQ(j["data"]["msg"], "该用户名已被注册，请换一个用户名！");
    }
    // Neither refused attempt replaced the stored password: the old one still works and "other22"
    // does not.
    EXPECT_TRUE(canLogin(QStringLiteral("alice01"), QStringLiteral("secret1")));
    EXPECT_FALSE(canLogin(QStringLiteral("alice01"), QStringLiteral("other22")));
}

TEST_F(ServiceSignUp, NameOfAnAdministratorMadeOnTheCommandLineIsTaken)
{
    // The administrator is made by the process's own command and not by sign-up, yet its name
    // still counts as taken.
    ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-99")));
    const Json j = parse(service.post(
        signUpFields(QStringLiteral("boss01"), QStringLiteral("secret1"), QStringLiteral("x@example.com"))));
    EXPECT_EQ(j["data"]["code"], 409);
    EXPECT_TRUE(canLogin(QStringLiteral("boss01"), QStringLiteral("secret-99")));
}

} // namespace
