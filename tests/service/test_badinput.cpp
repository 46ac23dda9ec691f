/*
 * Sends the running service malformed, unsigned, oversized and wrongly timed requests over HTTP
 * and checks that each gets an error envelope with a Chinese message and leaves the database as it
 * was. The fixture starts a service process, creates the administrator boss01 and logs in for a
 * token. snapshot() reads every user's name and password hash plus the session count straight from
 * the database file. Small helpers add, drop or replace one field of a good request, so each case
 * differs from an accepted one in a single point.
 */
#include "servicetest.h"

#include "database.h"

using namespace vemo::test;

namespace {

// The sign is computed over the fields as given, so changes made before this call stay validly
// signed and only the point under test is wrong.
QByteArray signedBody(const QStringList &fields)
{
    return encodeForm(signFields(fields));
}

// A line appended to an already signed list is outside the sign, which the "sign over other
// fields" case uses.
QStringList withField(QStringList fields, const QString &line)
{
    fields << line;
    return fields;
}

QStringList without(QStringList fields, const QString &name)
{
    // The prefix includes '=', so dropping "t" removes t=… but leaves token=… alone.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const QString &l) { return l.startsWith(name + u'='); }),
                 fields.end());
    return fields;
}

QStringList replaced(QStringList fields, const QString &name, const QString &value)
{
    // Every line of that name is rewritten; if none exists the list comes back unchanged.
    for (QString &l : fields)
        if (l.startsWith(name + u'='))
            l = name + u'=' + value;
    return fields;
}

class ServiceBadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
        ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-99")));
        const Json j = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"))));
        ASSERT_TRUE(succeeded(j));
        token = QString::fromStdString(j["data"]["token"].get<std::string>());
    }

    // Rows of the tables that a refused request must leave alone.
    std::string snapshot()
    {
        vemo::service::Database db(vemo::service::Service::databaseFile(service.dataDir().toStdString()));
        // One row joining every user as name:hash plus the number of sessions, so any user added,
        // password changed or session opened changes the string.
        auto st = db.prepare("SELECT (SELECT group_concat(suser || ':' || pwhash, ',') FROM users), "
                             "(SELECT count(*) FROM sessions)");
        st.step();
        return st.textAt(0) + "|" + std::to_string(st.intAt(1));
    }

    // A sign-up that would be accepted.
    QStringList goodSignUp() const
    {
        return signUpFields(QStringLiteral("newbie1"), QStringLiteral("secret1"), QStringLiteral("n@example.com"));
    }

    ServiceProcess service;
    QString token;
};

TEST_F(ServiceBadInput, EveryBadRequestGetsAnErrorEnvelopeAndChangesNothing)
{
    const QStringList good = goodSignUp();
    const QByteArray goodBody = signedBody(good);
    const QStringList login = loginFields(QStringLiteral("boss01"), QStringLiteral("secret-99"));
    QStringList tampered = signFields(good);
    // The sign-up list begins with u=, so this changes the user after signing while keeping the
    // old sign.
    tampered[0] = QStringLiteral("u=newbie2");
    QStringList upperSign = signFields(good);
    // The whole line is put in capitals, then its name is restored, so only the digest is in
    // capitals; its refusal shows the sign is compared with case.
    upperSign.last() = upperSign.last().toUpper().replace(QStringLiteral("SIGN="), QStringLiteral("sign="));

    const struct {
        const char *what;
        QByteArray body;
        QByteArray contentType;
        int ret;
    } cases[] = {
        {"empty body", QByteArray(), "application/x-www-form-urlencoded", 400},
        {"not a form", goodBody, "text/plain", 400},
        {"JSON body", QByteArray("{\"s\":\"wkuser.xreg\"}"), "application/json", 400},
        {"bad escape %G1", goodBody + "&x=%G1", "application/x-www-form-urlencoded", 400},
        {"cut escape", goodBody + "&x=%4", "application/x-www-form-urlencoded", 400},
        {"invalid UTF-8", goodBody + "&x=%FF", "application/x-www-form-urlencoded", 400},
        {"overlong UTF-8", goodBody + "&x=%C0%AF", "application/x-www-form-urlencoded", 400},
        {"surrogate in UTF-8", goodBody + "&x=%ED%A0%80", "application/x-www-form-urlencoded", 400},
        {"NUL byte", goodBody + "&x=a%00b", "application/x-www-form-urlencoded", 400},
        {"pair without =", goodBody + "&xyz", "application/x-www-form-urlencoded", 400},
        {"empty pair", goodBody + "&&x=1", "application/x-www-form-urlencoded", 400},
        {"trailing &", goodBody + "&", "application/x-www-form-urlencoded", 400},
        {"bad name", goodBody + "&u%2Bv=1", "application/x-www-form-urlencoded", 400},
        {"empty name", goodBody + "&=1", "application/x-www-form-urlencoded", 400},
        {"duplicate field", signedBody(withField(good, QStringLiteral("u=newbie3"))), "application/x-www-form-urlencoded", 400},
        {"no sign", encodeForm(good), "application/x-www-form-urlencoded", 403},
        {"changed after signing", encodeForm(tampered), "application/x-www-form-urlencoded", 403},
        {"sign in capitals", encodeForm(upperSign), "application/x-www-form-urlencoded", 403},
        {"sign over other fields", encodeForm(withField(good, QStringLiteral("sign=") + vemo::signDigest(login))), "application/x-www-form-urlencoded", 403},
        {"no t", signedBody(without(good, QStringLiteral("t"))), "application/x-www-form-urlencoded", 400},
        {"t not a number", signedBody(replaced(good, QStringLiteral("t"), QStringLiteral("12a"))), "application/x-www-form-urlencoded", 400},
        {"no s", signedBody(without(good, QStringLiteral("s"))), "application/x-www-form-urlencoded", 400},
        {"no u", signedBody(without(good, QStringLiteral("u"))), "application/x-www-form-urlencoded", 400},
        {"no e", signedBody(without(good, QStringLiteral("e"))), "application/x-www-form-urlencoded", 400},
        {"login p not a digest", signedBody(replaced(login, QStringLiteral("p"), QStringLiteral("secret-99"))), "application/x-www-form-urlencoded", 400},
        {"login without p", signedBody(without(login, QStringLiteral("p"))), "application/x-www-form-urlencoded", 400},
        {"unknown method, no token", signedBody({QStringLiteral("s=wkuser.nosuch"), QStringLiteral("t=") + nowT()}), "application/x-www-form-urlencoded", 401},
        {"unknown method, good token", signedBody({QStringLiteral("s=wkuser.nosuch"), QStringLiteral("t=") + nowT(), QStringLiteral("token=") + token}), "application/x-www-form-urlencoded", 400},
        {"token of another form", signedBody({QStringLiteral("s=Wusernum.getlist"), QStringLiteral("t=") + nowT(), QStringLiteral("token=abc")}), "application/x-www-form-urlencoded", 401},
        {"unknown token", signedBody({QStringLiteral("s=Wusernum.getlist"), QStringLiteral("t=") + nowT(), QStringLiteral("token=") + QString(64, u'a')}), "application/x-www-form-urlencoded", 401},
        {"empty token", signedBody({QStringLiteral("s=Wusernum.getlist"), QStringLiteral("t=") + nowT(), QStringLiteral("token=")}), "application/x-www-form-urlencoded", 401},
        {"body over 1 MiB", signedBody(replaced(good, QStringLiteral("e"), QString(1100000, u'a'))), "application/x-www-form-urlencoded", 400},
    };
    const std::string before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = service.postRaw(c.body, c.contentType);
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
        // Every error, transport faults aside, comes back with HTTP status 200; the fault is told
        // only by ret.
        EXPECT_EQ(reply.status, 200);
        const Json j = parse(reply.body);
        EXPECT_EQ(j["ret"], c.ret);
        const std::string msg = j.value("msg", std::string());
        EXPECT_FALSE(msg.empty());
        // Any byte of 0x80 or above is taken as a sign that the message is not plain ASCII and so
        // is in Chinese.
        EXPECT_TRUE(std::any_of(msg.begin(), msg.end(), [](unsigned char ch) { return ch >= 0x80; }))
            << "message is not Chinese: " << msg;
        EXPECT_EQ(snapshot(), before);
    }
    // The same sign-up, well formed, is accepted: the refusals were about the form.
    EXPECT_TRUE(succeeded(parse(service.postRaw(goodBody).body)));
    // The accepted sign-up adds a user, which shows that snapshot() sees such changes and the
    // equal snapshots above mean something.
    EXPECT_NE(snapshot(), before);
}

TEST_F(ServiceBadInput, TooLargeBodyIsRefusedBeforeAnyField)
{
    // 2 << 20 is 2 MiB of 'a' with no '=' anywhere. The reply names the size, not the form, so
    // size is checked before any field is parsed.
    const HttpReply reply = service.postRaw(QByteArray(2 << 20, 'a'));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.status, 200);
    const Json j = parse(reply.body);
    EXPECT_EQ(j["ret"], 400);
    EXPECT_EQ(j["msg"], "请求内容太大！");
}

TEST_F(ServiceBadInput, ErrorEnvelopeShapeIsExact)
{
    // An unsigned sign-up gives the exact bytes below: ret, msg, then data repeating code and msg
    // in that order.
    const HttpReply reply = service.postRaw(encodeForm(goodSignUp()));
    EXPECT_EQ(reply.body, QByteArray("{\"ret\":403,\"msg\":\"请求签名校验失败！\","
                                     "\"data\":{\"code\":403,\"msg\":\"请求签名校验失败！\"}}"));
}

TEST_F(ServiceBadInput, OtherHttpMethodsOnTheEndpointGetAnEnvelope)
{
    const HttpReply reply = service.get(QStringLiteral("/api"));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 200);
    const Json j = parse(reply.body);
    EXPECT_EQ(j["ret"], 400);
    EXPECT_EQ(j["msg"], "请求格式错误");
}

// A refusal by the method itself, here a wrong password with code 401, adds no session and changes
// no user.
TEST_F(ServiceBadInput, RefusalByTheMethodChangesNothing)
{
    const std::string before = snapshot();
    const Json j = parse(service.post(loginFields(QStringLiteral("boss01"), QStringLiteral("wrong-pass"))));
    EXPECT_EQ(j["data"]["code"], 401);
    EXPECT_EQ(snapshot(), before);
}

// With --max-skew 300 a t lagging now by 1000 is refused with 403, while a fresh t is accepted.
// Without the option the same late request succeeds, on its own data, so the name clock01 is still
// free there.
TEST(ServiceSkew, RequestTimeIsCheckedOnlyWhenConfigured)
{
    ServiceProcess strict({QStringLiteral("--max-skew"), QStringLiteral("300")});
    ServiceProcess lax;
    ASSERT_TRUE(strict.ok() && lax.ok());
    const QString old = QString::number(vemo::service::clientTimestampNow() - 1000);
    const QStringList late = replaced(
        signUpFields(QStringLiteral("clock01"), QStringLiteral("secret1"), QStringLiteral("c@example.com")),
        QStringLiteral("t"), old);
    const Json refused = parse(strict.post(late));
    EXPECT_EQ(refused["ret"], 403);
    EXPECT_EQ(refused["msg"], "电脑时间与服务器时间相差太大，请校准电脑时间！");
    EXPECT_TRUE(succeeded(parse(strict.post(
        signUpFields(QStringLiteral("clock01"), QStringLiteral("secret1"), QStringLiteral("c@example.com"))))));
    EXPECT_TRUE(succeeded(parse(lax.post(late))));
}

} // namespace
