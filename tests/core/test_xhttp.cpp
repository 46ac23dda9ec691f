// Signing of form fields, the reply envelope and the handler type.

#include "xhttp.h"

#include "clock.h"
#include "u_data.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

// Hex digest of the UTF-8 bytes, used both as the password field's value and for the expected
// sign.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(Signing, SortsTheCopyAndAppendsTheDigestOfTheValues)
{
    const QString pwd = md5("secret1");
    // Each case gives the fields as passed in, the lines expected before the sign, and the text
    // whose digest the sign must be.
    const struct {
        QStringList fields;
        QStringList order; // expected lines before "sign="
        QString signedText;
    } cases[] = {
        // The login fields: p, s, t, u, ver.
        {{"s=wkuser.login", "ver=13", "u=alice01", "p=" + pwd, "t=1700000000"},
         {"p=" + pwd, "s=wkuser.login", "t=1700000000", "u=alice01", "ver=13"},
         pwd + "wkuser.login1700000000alice0113"},
        // A name sorts before every longer name that begins with it.
        {{"pwdold=x", "perpage=20", "page=3", "p=1"}, {"p=1", "page=3", "perpage=20", "pwdold=x"}, "1320x"},
        {{"sdate=2025-01-01", "s=Wjzblist.getListpage"},
         {"s=Wjzblist.getListpage", "sdate=2025-01-01"},
         "Wjzblist.getListpage2025-01-01"},
        {{"xkey2=b", "xkey1=a", "xkey=c"}, {"xkey=c", "xkey1=a", "xkey2=b"}, "cab"},
        // Values are taken whole after the first "=", unencoded.
        {{u8("fname=张 三"), "x=a=b+c&d%", "t=9"},
         {u8("fname=张 三"), "t=9", "x=a=b+c&d%"},
         u8("张 三9a=b+c&d%")},
        {{"token=", "b=2", "nameless"}, {"b=2", "nameless", "token="}, "2nameless"},
    };
    // Sorting is by the name before the first =, not by the whole line: xkey=c comes before
    // xkey1=a although = sorts after 1. The signed text is every value joined in that order with
    // nothing between; a field without = counts whole as its value, so b=2, nameless and token=
    // sign 2nameless.
    for (const auto &c : cases) {
        const QStringList before = c.fields;
        const QStringList out = SignFields(c.fields);
        // SignFields works on its own copy, so the caller's list must stay as it was.
        EXPECT_EQ(c.fields, before);
        // Exactly one line is added, the sign, and it comes after all the sorted fields.
        ASSERT_EQ(out.size(), c.fields.size() + 1);
        EXPECT_EQ(out.mid(0, c.order.size()), c.order) << c.fields.join('&').toStdString();
        EXPECT_EQ(out.last(), "sign=" + md5(c.signedText)) << c.signedText.toStdString();
    }
}

TEST(Signing, RequestsASecondApartDifferInTimeAndSign)
{
    vemo::FixedClock fixed(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15)));
    vemo::setClock(&fixed);
    const auto fieldsNow = [] {
        return QStringList{"s=Wjzblist.getListpage", "token=abc", "t=" + RequestTimestamp()};
    };
    const QStringList a = SignFields(fieldsNow());
    fixed.advance(1);
    const QStringList b = SignFields(fieldsNow());
    vemo::setClock(nullptr);

    ASSERT_EQ(a.size(), 4);
    ASSERT_EQ(b.size(), 4);
    // After sorting, s, t and token take places 0 to 2, which puts the timestamp at 1 and the sign
    // at 3.
    EXPECT_EQ(a[1], "t=1741915815");
    EXPECT_EQ(b[1], "t=1741915816");
    EXPECT_NE(a[3], b[3]);
    EXPECT_TRUE(a[3].startsWith("sign=") && b[3].startsWith("sign="));
}

TEST(ReplyEnvelope, ShapeTest)
{
    const struct {
        const char *text;
        bool shaped;
    } cases[] = {
        {R"({"ret":200,"data":{}})", true},
        {R"({"RET": 200,"data":{}})", true},
        {R"({"Ret")", false}, // too short to end in "}"
        {R"( {"ret":200})", false},
        {"{\"ret\":200}\n", false},
        {"{\"ret\":200}\r\n", false},
        {"<html>502</html>", false},
        {"", false},
        {R"({"rets":1})", false},
    };
    // The cases show the shape test is textual: the text must begin with { followed at once by a
    // quoted ret in any letter case, and end with }; leading space, a trailing newline or a longer
    // name such as rets fail it, and a U+FEFF in front is not skipped.
    for (const auto &c : cases)
        EXPECT_EQ(IsEnvelopeShaped(u8(c.text)), c.shaped) << c.text;
    EXPECT_FALSE(IsEnvelopeShaped(QChar(0xFEFF) + u8(R"({"ret":200})")));
}

TEST(ReplyEnvelope, OutcomesOfTheTwoTests)
{
    const struct {
        const char *text;
        bool ok;
        const char *message;
    } cases[] = {
        {R"({"ret":200,"msg":"","data":{"code":200,"msg":"ok","page":"1"}})", true, ""},
        {R"({"ret":"200","msg":"","data":{"code":"200"}})", true, ""},
        {R"({"ret":404,"data":{},"msg":"网络可能开小差了"})", false, "网络可能开小差了"},
        {R"({"ret":"500","msg":"服务忙"})", false, "服务忙"},
        {R"({"ret":200,"msg":"","data":{"code":201,"msg":"用户名或密码错误！"}})", false, "用户名或密码错误！"},
        {R"({"ret":200,"msg":"","data":{"code":"0","msg":7}})", false, "7"},
        {R"({"ret":200.5,"msg":"x","data":{}})", false, "x"},
    };
    // Success needs ret equal to 200 and data.code equal to 200, each as a number or a string;
    // after a failed ret the message is the top msg, after a failed code it is data.msg, with a
    // number turned into text, as 7 becomes "7". A ret of 200.5 is not 200.
    for (const auto &c : cases) {
        const ReplyEnvelope e = parseReply(u8(c.text));
        EXPECT_EQ(e.ok, c.ok) << c.text;
        EXPECT_EQ(e.message, u8(c.message)) << c.text;
        if (c.ok) {
            EXPECT_TRUE(e.data.is_object());
            EXPECT_EQ(memberText(e.data, "code"), "200");
        }
    }
    // RequestFailureText is itself an envelope, and its parse fails with that fixed message.
    const ReplyEnvelope failure = parseReply(RequestFailureText());
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.message, u8("网络可能开小差了，请检查一下网络1009"));
}

TEST(ReplyEnvelope, MissingOrWrongMembersAreErrors)
{
    // Unlike the shape test, parsing matches names exactly, so RET is not ret. Each text lacks a
    // member the outcome needs, or has one of the wrong type, or is no JSON object, and all of
    // them throw ReplyError instead of giving a failed envelope.
    for (const char *text : {
             R"({"RET":200,"data":{"code":200}})",      // names are case-sensitive
             R"({"ret":true,"data":{"code":200}})",
             R"({"ret":null})",
             R"({"ret":404,"data":{}})",                // no "msg" to show
             R"({"ret":200,"msg":""})",                 // no "data"
             R"({"ret":200,"data":[]})",
             R"({"ret":200,"data":{"msg":"x"}})",       // no "code"
             R"({"ret":200,"data":{"code":500}})",      // no "data"."msg" to show
             R"({"ret":200,"data":{"code":{}},"msg":""})",
             R"([200])",
             R"({"ret":200,)",
             "",
             "<html></html>",
         }) {
        EXPECT_THROW(parseReply(u8(text)), ReplyError) << text;
    }
}

TEST(ReplyEnvelope, EscapesAreDecodedByTheParser)
{
    const struct {
        const char *text; // the value of "data"."msg" in a reply
        const char *decoded;
    } cases[] = {
        {R"(\u6536\u652F)", "收支"},
        {R"(\ud83d\ude00)", "\U0001F600"},
        {R"(\uD83D\uDE00!)", "\U0001F600!"},
        {R"(\\u0041)", R"(\u0041)"},
        {R"(a\"b\\c\/d)", R"(a"b\c/d)"},
        {R"(x\ud83dy)", "x\uFFFDy"},
        {R"(\ude00)", "\uFFFD"},
        {R"(\ud83d\u0041)", "\uFFFDA"},
        {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
        {R"(\\\ud83d)", "\\\uFFFD"},
        {"直接的中文", "直接的中文"},
    };
    // The escaped text goes inside data.msg of an otherwise successful reply, so only its decoding
    // is tested. A high and low surrogate pair joins into one character in either hex case; a half
    // without its partner becomes U+FFFD and the next escape is read on its own; an escaped
    // backslash keeps a following u0041 literal.
    for (const auto &c : cases) {
        const QString reply = u8(R"({"ret":200,"msg":"","data":{"code":200,"msg":")") + u8(c.text) + "\"}}";
        const ReplyEnvelope e = parseReply(reply);
        ASSERT_TRUE(e.ok) << c.text;
        EXPECT_EQ(memberText(e.data, "msg"), u8(c.decoded)) << c.text;
    }
    // A lone half in a member name is mended the same way; outside strings
    // nothing is touched.
    const ReplyJson j = parseReplyJson(u8(R"({"\ud800k":"\\ud800", "n": 1})"));
    EXPECT_EQ(j.begin().key(), "\xEF\xBF\xBD" "k");
    EXPECT_EQ(j.begin().value(), R"(\ud800)");
    // An escape with fewer than four hex digits is a parse error, not mended.
    EXPECT_THROW(parseReplyJson(u8(R"({"ret":200,"msg":"\u12"})")), ReplyError);
}

TEST(ReplyEnvelope, MemberOrderIsKept)
{
    const ReplyEnvelope e = parseReply(u8(R"({"ret":200,"msg":"","data":{"code":200,"zeta":1,"alpha":"2","page":3}})"));
    ASSERT_TRUE(e.ok);
    std::vector<std::string> keys;
    // Iteration follows the order in the reply text, not sorted order; memberText turns the number
    // 3 into "3" and throws for a missing member.
    for (auto it = e.data.begin(); it != e.data.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "zeta", "alpha", "page"}));
    EXPECT_EQ(memberText(e.data, "alpha"), "2");
    EXPECT_EQ(memberText(e.data, "page"), "3");
    EXPECT_THROW(memberText(e.data, "items"), ReplyError);
}

TEST(ReplyEnvelope, NotEnvelopeTextCarriesTheReplyUnchanged)
{
    const QStringList replies = {"", "<html><b>502</b></html>", " {\"ret\":200}", "{\"ret\":200}\n",
                                 u8("引号\"和\\反斜杠\\u0041"), QChar(0xFEFF) + u8("{\"ret\":1}")};
    // NotEnvelopeText wraps any text, even one with quotes, backslashes or a leading U+FEFF, in an
    // envelope with ret 404, empty data and the text as msg, escaped so that parsing gives it back
    // unchanged.
    for (const QString &original : replies) {
        const QString wrapped = NotEnvelopeText(original);
        EXPECT_TRUE(IsEnvelopeShaped(wrapped));
        const ReplyJson j = parseReplyJson(wrapped);
        EXPECT_EQ(j["ret"], 404);
        EXPECT_TRUE(j["data"].is_object() && j["data"].empty());
        const ReplyEnvelope e = parseReply(wrapped);
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.message, original) << original.toStdString();
    }
}

// The worker's reading of a reply's bytes gives the text the handler gets
// and, for an envelope, the document that text stands for: members in
// order, a repeated name in its first place with its last value, escapes
// decoded, bytes that are no UTF-8 read as U+FFFD.
TEST(ReplyEnvelope, PreparedReplyFromTheBytes)
{
    const struct {
        QByteArray body;
        const char *document; // its dump; none: not an envelope
    } cases[] = {
        {R"({"ret":200,"msg":"","data":{"code":200,"zeta":1,"alpha":"\u6536"}})",
         R"({"ret":200,"msg":"","data":{"code":200,"zeta":1,"alpha":"收"}})"},
        {R"({"RET": 200,"data":{"msg":"x\ud83dy"}})", "{\"RET\":200,\"data\":{\"msg\":\"x\uFFFDy\"}}"},
        {R"({"ret":200,"data":{"items":[{"a":1,"b":2,"a":3},{"b":4,"a":5,"c":6},{"d":[]}],"x":[[],{},null,true,-1.5]}})",
         R"({"ret":200,"data":{"items":[{"a":3,"b":2},{"b":4,"a":5,"c":6},{"d":[]}],"x":[[],{},null,true,-1.5]}})"},
        {"{\"ret\":200,\"msg\":\"直接的中文\"}", "{\"ret\":200,\"msg\":\"直接的中文\"}"},
        {"{\"ret\":200,\"msg\":\"\xFF\"}", "{\"ret\":200,\"msg\":\"\uFFFD\"}"},
        {"\xEF\xBB\xBF{\"ret\":200,\"data\":{}}", nullptr},
        {" {\"ret\":200}", nullptr},
        {"{\"ret\":200}\n", nullptr},
        {"<html>502</html>", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const PreparedReply r = PrepareReply(c.body);
        const bool bom = c.body.startsWith("\xEF\xBB\xBF");
        // The expected text keeps a leading UTF-8 byte order mark as U+FEFF and decodes the rest,
        // so such a reply is not envelope-shaped and comes back wrapped.
        const QString decoded =
            (bom ? QString(QChar(0xFEFF)) : QString()) + QString::fromUtf8(bom ? c.body.mid(3) : c.body);
        // A body that is not envelope-shaped gives no document and the wrapped text, so handlers
        // still receive an envelope; an envelope keeps its decoded text unchanged beside the
        // document.
        if (!c.document) {
            EXPECT_FALSE(r.json.has_value());
            EXPECT_EQ(r.text, NotEnvelopeText(decoded));
            continue;
        }
        EXPECT_EQ(r.text, decoded);
        ASSERT_TRUE(r.json.has_value());
        EXPECT_EQ(r.json->dump(), c.document);
        // Parsing the decoded text directly must give the same document, duplicates included: in
        // the first item, a keeps its first place and takes the value 3.
        EXPECT_EQ(parseReplyJson(QString(decoded)).dump(), c.document);
    }
    // Bodies shaped like envelopes but malformed throw instead of being wrapped.
    for (const char *bad : {R"({"ret":200,"msg":"\u12"})", R"({"ret":200,"a":[1,}})", R"({"ret":200} x})"})
        EXPECT_THROW(PrepareReply(bad), ReplyError) << bad;
}

// A handler's read of the reply in hand takes its document, once, for its
// own text or a copy; another text of the same content is parsed itself.
TEST(ReplyEnvelope, ReplyInHandGivesItsDocumentOnce)
{
    PreparedReply reply = PrepareReply(R"({"ret":200,"msg":"","data":{"code":200,"page":"1"}})");
    // As the test shows, take matches the text in hand by its string data, not its content: copy
    // shares the reply's data, while this UTF-8 round trip builds new data with the same
    // characters and is refused.
    const QString sameContent = QString::fromUtf8(reply.text.toUtf8());
    {
        const ReplyInHand hand(reply);
        EXPECT_FALSE(ReplyInHand::take(sameContent).has_value());
        const QString copy = reply.text;
        const std::optional<ReplyJson> taken = ReplyInHand::take(copy);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ((*taken)["data"]["page"], "1");
        // The document is handed out only once; after that, take gives nothing and the caller must
        // parse the text again.
        EXPECT_FALSE(ReplyInHand::take(copy).has_value());
        EXPECT_EQ(memberText(parseReply(copy).data, "page"), "1"); // parsed again
        {
            PreparedReply inner = PrepareReply(R"({"ret":200,"data":{"code":200}})");
            // While a nested hand lives, its own reply is the one take can give.
            const ReplyInHand nested(inner);
            EXPECT_TRUE(ReplyInHand::take(inner.text).has_value());
        }
    }
    // Once the hand's scope ends, its reply can no longer be taken.
    EXPECT_FALSE(ReplyInHand::take(reply.text).has_value());
}

TEST(StringEvent, BoundHandlerIsDroppedOnceItsReceiverIsGone)
{
    int calls = 0;
    QString last;
    auto *receiver = new QObject;
    // This handler is tied to receiver: after the delete it stays set but is not alive, and calls
    // to it are dropped.
    const TStringEvent bound(receiver, [&](const QString &t) {
        ++calls;
        last = t;
    });
    // Without a receiver the handler always runs; calling an empty event does nothing.
    const TStringEvent unbound([&](const QString &) { ++calls; });
    const TStringEvent empty;

    bound(QStringLiteral("a"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, "a");
    delete receiver;
    EXPECT_TRUE(bound.isSet());
    EXPECT_FALSE(bound.isAlive());
    bound(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
    unbound(QStringLiteral("c"));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(empty.isSet());
    empty(QStringLiteral("d"));

    // A method of a QObject is bound to that object.
    auto *data = new Tf_data;
    // A member function pointer binds the event to its object, so deleting that object makes the
    // event dead too.
    const TStringEvent busy(data, &Tf_data::ShowBusyState);
    EXPECT_TRUE(busy.isAlive());
    delete data;
    EXPECT_FALSE(busy.isAlive());
}
