// One body cap for the service's endpoint, whatever the spelling of the type.
#include "servicetest.h"

using namespace vemo::test;

namespace {

// A signed login whose encoded body is exactly `size` bytes, padded with an
// extra field the method ignores.
QByteArray loginOfSize(qsizetype size)
{
    // Measures the signed body with an empty pad, then pads with size - bare 'a's, each one
    // encoded byte; the re-signed body is checked to be exactly size bytes.
    QStringList fields = loginFields(QStringLiteral("boss01"), QStringLiteral("secret-pass"));
    fields << QStringLiteral("pad=");
    const qsizetype bare = encodeForm(signFields(fields)).size();
    fields.last() += QString(size - bare, u'a');
    const QByteArray body = encodeForm(signFields(fields));
    EXPECT_EQ(body.size(), size);
    return body;
}

// SetUp creates boss01 so that every padded login can succeed once its size is accepted.
class ServiceRequestSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
        ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-pass")));
    }
    ServiceProcess service;
};

// The four spellings differ in letter case, in a charset parameter and in the blank after the
// semicolon.
const QByteArray kTypes[] = {
    "application/x-www-form-urlencoded",
    "APPLICATION/X-WWW-FORM-URLENCODED",
    "application/x-www-form-urlencoded; charset=UTF-8",
    "Application/X-Www-Form-Urlencoded;charset=utf-8",
};

TEST_F(ServiceRequestSize, BodiesUpToTheCapAreServedForEverySpellingOfTheType)
{
    // Sizes just over 8 KiB (8193), at 11 KiB (11264) and 16 bytes under 1 MiB (1048560) must all
    // be served.
    for (const qsizetype size : {qsizetype(8 * 1024 + 1), qsizetype(11 * 1024), qsizetype((1 << 20) - 16)}) {
        const QByteArray body = loginOfSize(size);
        for (const QByteArray &type : kTypes) {
            SCOPED_TRACE(type.toStdString() + " " + std::to_string(size));
            const HttpReply reply = service.postRaw(body, type);
            ASSERT_TRUE(reply.ok) << reply.error.toStdString();
            EXPECT_EQ(reply.status, 200);
            EXPECT_TRUE(succeeded(parse(reply.body))) << reply.body.left(200).constData();
        }
    }
}

TEST_F(ServiceRequestSize, BodiesOverTheCapAreRefusedForEverySpellingOfTheType)
{
    // 1048577 bytes, one byte over 1 MiB.
    const QByteArray body = loginOfSize((1 << 20) + 1);
    for (const QByteArray &type : kTypes) {
        SCOPED_TRACE(type.toStdString());
        const HttpReply reply = service.postRaw(body, type);
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
        // An oversized body is still answered with HTTP 200; the refusal is ret 400 in the JSON
        // body.
        EXPECT_EQ(reply.status, 200);
        const Json j = parse(reply.body);
        EXPECT_EQ(j["ret"], 400);
        EXPECT_EQ(j["msg"], "请求内容太大！");
    }
}

} // namespace
