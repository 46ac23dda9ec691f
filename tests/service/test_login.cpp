/*
 * Runs the service as a separate process and posts login requests to it. The checks cover the
 * order and values of the members a successful login returns, a distinct 64-hex-digit token for
 * each login, and one identical 401 answer for a wrong password, an empty password or an unknown
 * name. They also cover matching user and method names regardless of case, re-creating the
 * administrator replacing its password, and taking the svermsg and upurl values from the command
 * line.
 */
#include "servicetest.h"

#include <QDate>
#include <QRegularExpression>

using namespace vemo::test;

namespace {

// Each test gets its own service process with the administrator boss01 created. Both steps are
// asserted in SetUp, so no test runs against a service that failed to start or has no user.
class ServiceLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
        ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-99")))
            << service.lastOutput().toStdString();
    }
    ServiceProcess service;
};

TEST_F(ServiceLogin, RightPasswordGivesEveryMemberInOrder)
{
    // The members are collected in the order iteration yields them, so the comparison checks their
    // order as well as their presence.
    const Json j = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"))));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    const Json &d = j["data"];
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected{"code", "msg", "sname", "suser", "token", "kid", "upurl",
                                            "svermsg", "xdate", "email", "sauth", "help"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(d["suser"], "boss01");
    EXPECT_EQ(d["sname"], "boss01");
    // The token must be exactly 64 lower-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(QString::fromStdString(d["token"].get<std::string>())).hasMatch());
    EXPECT_FALSE(d["kid"].get<std::string>().empty());
    EXPECT_EQ(d["svermsg"], "0");
    // Without --upurl, the download address is the service's own base URL with a fixed path
    // appended.
    EXPECT_EQ(d["upurl"], (service.baseUrl() + QStringLiteral("/down/vemoledger.fmy")).toStdString());
    EXPECT_EQ(d["xdate"], QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    // The administrator's rights list as the login reply carries it.
    EXPECT_EQ(d["sauth"], "0,1,2,3,4,5,7,99");
    EXPECT_TRUE(d["help"].is_array());
    for (const auto &h : d["help"])
        EXPECT_TRUE(h.is_string());
}

// Two logins with the same name and password must not share a token.
TEST_F(ServiceLogin, EachLoginGetsItsOwnToken)
{
    const Json a = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"))));
    const Json b = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"))));
    ASSERT_TRUE(succeeded(a) && succeeded(b));
    EXPECT_NE(a["data"]["token"], b["data"]["token"]);
}

TEST_F(ServiceLogin, WrongPasswordOrUnknownUserIsRefusedAlike)
{
    const struct {
        const char *user;
        const char *password;
    } cases[] = {
        {"boss01", "secret-98"},
        {"boss01", "secret-99 "},   // the digest covers the blank
        {"boss01", ""},
        {"nobody1", "secret-99"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user + std::string("/") + c.password);
        const Json j = parse(service.post(loginFields(QString::fromUtf8(c.user), QString::fromUtf8(c.password))));
        // A refusal is still a 200 at the outer level; the 401 is inside data. The message is the
        // same for all four cases, so the reply does not show whether the name exists, and no
        // token is given.
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 401);
        EXPECT_EQ(j["data"]["msg"], "用户名或密码错误！");
        EXPECT_FALSE(j["data"].contains("token"));
    }
}

TEST_F(ServiceLogin, NameIsMatchedWithoutRegardToCaseAndMethodName)
{
    // The first login field carries the method name; it is replaced with an upper-case spelling.
    // The reply's suser is the name as stored, not as typed.
    QStringList fields = loginFields(QStringLiteral("BOSS01"), QStringLiteral("secret-99"));
    fields[0] = QStringLiteral("s=WkUser.LOGIN");
    const Json j = parse(service.post(fields));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_EQ(j["data"]["suser"], "boss01");
}

TEST_F(ServiceLogin, ResettingTheAdministratorChangesItsPassword)
{
    // Creating the administrator again under the same name replaces its password, so the old one
    // is refused and the new one accepted.
    ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("other-pass")));
    EXPECT_FALSE(succeeded(parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"))))));
    EXPECT_TRUE(succeeded(parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("other-pass"))))));
}

TEST(ServiceLoginConfig, SvermsgAndUpurlComeFromTheCommandLine)
{
    // A separate service started with both values on its command line; the non-ASCII text and the
    // blank in the URL must come back unchanged.
    ServiceProcess service({QStringLiteral("--svermsg"), QStringLiteral("新版本 2.0：修正若干问题"),
                            QStringLiteral("--upurl"), QStringLiteral("http://127.0.0.1:1/x y.fmy")});
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-99")));
    const Json j = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"))));
    ASSERT_TRUE(succeeded(j));
    EXPECT_EQ(j["data"]["svermsg"], "新版本 2.0：修正若干问题");
    EXPECT_EQ(j["data"]["upurl"], "http://127.0.0.1:1/x y.fmy");
}

} // namespace
