// Requests from SendApiRequest through the worker to a loopback server.

#include "xhttp.h"

#include "servicefixture.h"
#include "signing.h"
#include "u_data.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Reads the literal as UTF-8, so non-ASCII field values keep the characters the sign and expected
// texts are built from.
QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Runs the GUI thread's loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

// Waits until every request sent so far has finished or been abandoned. The tests check recorded
// events only after this returns true.
bool requestsEnded(int ms = 20000)
{
    return waitUntil([] { return TSearchThread::RunningCount() == 0; }, ms);
}

// A loopback server on the GUI thread that keeps each raw request and answers
// with a fixed body (or not at all).
class CaptureServer {
public:
    // Port 0 lets the system pick a free loopback port, which url() reads back. With answer false
    // the server records each request but never replies, which the stall and abandon tests need.
    explicit CaptureServer(QByteArray reply = "{\"ret\":200}", bool answer = true)
        : reply_(std::move(reply)), answer_(answer)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, since one signal may cover several sockets.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // Shared by the slot across calls, because a request can arrive split over several
                // reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    // Looks for the header case-insensitively. "content-length:" is 15 characters,
                    // so mid(15) is the number. Without the header the body counts as empty.
                    for (const QByteArray &line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // Waits for the whole body. Headers ending at offset 100 with length 20 need
                    // 124 bytes, the 4 being the blank line.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // Recorded only once complete, so a request split across reads counts once.
                    // The raw bytes include the headers.
                    requests.append(*buffer);
                    if (!answer_)
                        return;
                    // The body length and Connection: close, together with the disconnect, mark
                    // the exact end of the reply for the client.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(reply_.size()) + "\r\n\r\n" + reply_);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(server_.serverPort()); }

    QList<QByteArray> requests;

private:
    QTcpServer server_;
    QByteArray reply_;
    bool answer_;
};

// Splits on '\n' only, so each line but the last keeps its '\r'. Callers either trim or match with
// the '\r'.
QList<QByteArray> headerLines(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n\r\n")).split('\n');
}

// What one request did, in order: "wait:<state>" and "done".
struct Recorder {
    QStringList events;
    QStringList replies;
    // Throws after recording, so a test can check that the worker still reports the end state.
    bool throwInHandler = false;

    TStringEvent onDone()
    {
        return TStringEvent([this](const QString &text) {
            events << QStringLiteral("done");
            replies << text;
            if (throwInHandler)
                throw std::runtime_error("handler failed");
        });
    }
    TStringEvent onWait()
    {
        return TStringEvent([this](const QString &state) { events << QStringLiteral("wait:") + state; });
    }
};

// The order when the reply reaches the handler: "done" falls between the start and end states.
const QStringList kStarDoneEnd = {"wait:star", "done", "wait:end"};
// The order on the failure path: the end state comes before the handler receives the failure text.
const QStringList kStarEndDone = {"wait:star", "wait:end", "done"};

// The probe closes when it leaves scope, so a connection to this port is normally refused.
int unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

TEST(Request, HeadersAndBodyAsTheServiceReceivesThem)
{
    CaptureServer server;
    Recorder rec;
    const QStringList fields = {"s=Wjzblist.getListpage", u8("xkey1=张 三"), "xkey2=a=b+c&d%", "t=1700000000",
                                "token=tok"};
    SendApiRequest(server.url(), std::nullopt, fields, rec.onDone(), rec.onWait());
    ASSERT_TRUE(requestsEnded());
    ASSERT_EQ(server.requests.size(), 1);

    const QByteArray request = server.requests.first();
    QList<QByteArray> lines = headerLines(request);
    for (QByteArray &l : lines)
        l = l.trimmed();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "POST /api HTTP/1.1");
    // Host and Content-Length vary with the port and body. Dropping them lets the fixed lines be
    // compared verbatim, spacing included.
    lines.removeIf([](const QByteArray &l) {
        return l.toLower().startsWith("host:") || l.toLower().startsWith("content-length:");
    });
    const QList<QByteArray> expected = {
        "content-type:application/x-www-form-urlencoded",
        "Connection: keep-alive",
        "User-Agent: winapi",
        "Accept: application/json,",
        "AcceptCharSet:UTF-8",
        "Accept-Language: zh-cn,zh;q=0.5",
    };
    EXPECT_EQ(lines, expected);

    // The sign is the md5 of the raw values concatenated in key order s, t, token, xkey1, xkey2,
    // not in the order the fields were given.
    const QString sign = vemo::md5Hex(u8("Wjzblist.getListpage1700000000tok张 三a=b+c&d%"));
    const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
    // The body is sorted by key, and the values are percent-encoded: space as %20, '=' as %3D, '+'
    // as %2B, '&' as %26, '%' as %25. The sign goes last.
    EXPECT_EQ(body, "s=Wjzblist.getListpage&t=1700000000&token=tok&xkey1=%E5%BC%A0%20%E4%B8%89"
                    "&xkey2=a%3Db%2Bc%26d%25&sign="
                        + sign.toLatin1());
    EXPECT_EQ(rec.events, kStarDoneEnd);
}

TEST(Request, ExtraHeaderLinesFollowTheFixedOnes)
{
    CaptureServer server;
    Recorder rec;
    // Only the first '=' splits an extra header, so "X-Two=1=2" becomes "X-Two:1=2", with no space
    // after the colon.
    SendApiRequest(server.url(), QStringList{"X-Token=abc", "X-Two=1=2"}, {"s=a"}, rec.onDone(), rec.onWait());
    ASSERT_TRUE(requestsEnded());
    ASSERT_EQ(server.requests.size(), 1);
    const QList<QByteArray> lines = headerLines(server.requests.first());
    // The '\r' is kept because headerLines splits on '\n'.
    const qsizetype fixedLast = lines.indexOf("Accept-Language: zh-cn,zh;q=0.5\r");
    ASSERT_GE(fixedLast, 0);
    EXPECT_EQ(lines.value(fixedLast + 1).trimmed(), "X-Token:abc");
    EXPECT_EQ(lines.value(fixedLast + 2).trimmed(), "X-Two:1=2");
}

TEST(Request, ReplyShapesAndTheOrderOfStates)
{
    const struct {
        QByteArray body;
        QStringList events;
        bool passedUnchanged; // else the handler gets NotEnvelopeText or the failure text
        bool failureText;
    } cases[] = {
        {R"({"ret":200,"msg":"","data":{"code":200,"msg":"\u6536"}})", kStarDoneEnd, true, false},
        {R"({"RET": 200,"data":{}})", kStarDoneEnd, true, false},
        {R"({"ret":200,"data":{"msg":"\\u0041"}})", kStarDoneEnd, true, false},
        {R"( {"ret":200,"data":{}})", kStarDoneEnd, false, false},
        {"{\"ret\":200,\"data\":{}}\r\n", kStarDoneEnd, false, false},
        {"\xEF\xBB\xBF{\"ret\":200,\"data\":{}}", kStarDoneEnd, false, false},
        {"<html><body>502 Bad Gateway</body></html>", kStarDoneEnd, false, false},
        {"", kStarDoneEnd, false, false},
        // Envelope-shaped but no JSON (a malformed escape): the failure path.
        {R"({"ret":200,"msg":"\u12"})", kStarEndDone, false, true},
    };
    // Only a body that is exactly a JSON object passes unchanged. A leading blank, a trailing
    // CRLF, a byte-order mark, HTML or an empty body reaches the handler as a text that parseReply
    // reads as not ok.
    for (const auto &c : cases) {
        CaptureServer server(c.body);
        Recorder rec;
        SendApiRequest(server.url(), std::nullopt, {"s=x"}, rec.onDone(), rec.onWait());
        ASSERT_TRUE(requestsEnded()) << c.body.constData();
        EXPECT_EQ(rec.events, c.events) << c.body.constData();
        ASSERT_EQ(rec.replies.size(), 1) << c.body.constData();
        const QString reply = rec.replies.first();
        if (c.passedUnchanged) {
            EXPECT_EQ(reply, QString::fromUtf8(c.body));
        } else if (c.failureText) {
            EXPECT_EQ(reply, RequestFailureText());
        } else {
            // parseReply gives back the raw body as the message, so the handler can still show
            // what the server sent.
            const ReplyEnvelope e = parseReply(reply);
            EXPECT_FALSE(e.ok);
            EXPECT_EQ(e.message.toUtf8(), c.body); // unchanged, a byte-order mark included
        }
    }
}

// The handler's read of its reply takes the document the worker parsed
// from the bytes rather than parsing the text again.
TEST(Request, TheHandlerGetsTheDocumentTheWorkerParsed)
{
    const struct {
        QByteArray body;
        bool parsed;
    } cases[] = {
        {R"({"ret":200,"msg":"","data":{"code":200,"zeta":1,"alpha":"\u6536"}})", true},
        {"<html>502</html>", false},
    };
    for (const auto &c : cases) {
        CaptureServer server(c.body);
        std::optional<ReplyJson> taken;
        bool called = false;
        // take is called inside the handler. It yields the worker's parsed document for this text,
        // or nothing when the bytes were not JSON.
        SendApiRequest(server.url(), std::nullopt, {"s=x"}, TStringEvent([&](const QString &text) {
                           called = true;
                           taken = ReplyInHand::take(text);
                       }),
                       TStringEvent());
        ASSERT_TRUE(requestsEnded());
        ASSERT_TRUE(called);
        ASSERT_EQ(taken.has_value(), c.parsed) << c.body.constData();
        if (c.parsed) {
            // Equal dumps show the same members in the same order as a fresh parse of the bytes.
            EXPECT_EQ(taken->dump(), ReplyJson::parse(c.body.toStdString()).dump());
        }
    }
}

TEST(Request, ReplyOverTheSizeCapOrStalledEndsInTheFailurePath)
{
    // The limits are shared by all workers, so they are saved here and restored after the loop.
    auto &limits = TSearchThread::replyLimits();
    const qint64 savedBytes = limits.maxBytes;
    const long savedStall = limits.stallSeconds;
    // The 4000-character body is 4029 bytes and fits under 4096. The 5000-character one is 5029
    // bytes and does not.
    limits.maxBytes = 4096;
    // One second ends the unanswered case quickly and sends it down the failure path.
    limits.stallSeconds = 1;
    const QByteArray fits = "{\"ret\":200,\"data\":{\"msg\":\"" + QByteArray(4000, 'a') + "\"}}";
    const struct {
        QByteArray body;
        bool answer;
        bool failure;
    } cases[] = {
        {fits, true, false},
        {"{\"ret\":200,\"data\":{\"msg\":\"" + QByteArray(5000, 'a') + "\"}}", true, true},
        {"{\"ret\":200}", false, true}, // the service never answers
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.size());
        CaptureServer server(c.body, c.answer);
        Recorder rec;
        SendApiRequest(server.url(), std::nullopt, {"s=x"}, rec.onDone(), rec.onWait());
        ASSERT_TRUE(requestsEnded());
        ASSERT_EQ(rec.replies.size(), 1);
        if (c.failure) {
            EXPECT_EQ(rec.events, kStarEndDone);
            EXPECT_EQ(rec.replies.first(), RequestFailureText());
        } else {
            EXPECT_EQ(rec.replies.first(), QString::fromUtf8(c.body));
        }
    }
    limits.maxBytes = savedBytes;
    limits.stallSeconds = savedStall;
    // The build's cap leaves room for any page the service sends.
    const QByteArray page = "{\"ret\":200,\"data\":{\"msg\":\"" + QByteArray(32 << 20, 'a') + "\"}}";
    CaptureServer server(page);
    Recorder rec;
    SendApiRequest(server.url(), std::nullopt, {"s=x"}, rec.onDone(), rec.onWait());
    // Reading 32 MiB takes a while in a sanitizer build.
    ASSERT_TRUE(requestsEnded(180000));
    ASSERT_EQ(rec.replies.size(), 1);
    EXPECT_EQ(rec.events, kStarDoneEnd);
    // Uses == instead of EXPECT_EQ, so a failure prints the reply size rather than 32 MiB of text.
    EXPECT_TRUE(rec.replies.first() == QString::fromLatin1(page)) << "a reply of " << rec.replies.first().size();
}

TEST(Request, RefusedPortGivesTheFailureTextAfterEnd)
{
    Recorder rec;
    // Nothing listens on the port, so the connection is refused and the failure path runs.
    SendApiRequest(QStringLiteral("http://127.0.0.1:%1/api").arg(unusedPort()), std::nullopt, {"s=x"}, rec.onDone(),
                   rec.onWait());
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(rec.events, kStarEndDone);
    EXPECT_EQ(rec.replies, QStringList{RequestFailureText()});
    // Pins the exact failure text, an envelope with ret 404, so code that parses it keeps seeing
    // the same shape.
    EXPECT_EQ(RequestFailureText(),
              u8(R"({"ret": 404,"data": {},"msg": "网络可能开小差了，请检查一下网络1009"})"));
}

TEST(Request, ThrowingHandlerDoesNotStopEnd)
{
    // With a reply, the handler throws between star and end; on a refused connection it throws
    // after end. Either way the end state still arrives.
    for (bool refused : {false, true}) {
        CaptureServer server;
        Recorder rec;
        rec.throwInHandler = true;
        const QString url = refused ? QStringLiteral("http://127.0.0.1:%1/api").arg(unusedPort()) : server.url();
        SendApiRequest(url, std::nullopt, {"s=x"}, rec.onDone(), rec.onWait());
        ASSERT_TRUE(requestsEnded());
        EXPECT_EQ(rec.events, refused ? kStarEndDone : kStarDoneEnd);
    }
}

TEST(Request, NoHandlerMeansNoStates)
{
    CaptureServer server;
    Recorder rec;
    // An empty done handler: the request is still sent, but no wait state is reported.
    SendApiRequest(server.url(), std::nullopt, {"s=x"}, TStringEvent(), rec.onWait());
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(rec.events.isEmpty());
}

TEST(Request, ReplyForAReceiverThatIsGoneIsDropped)
{
    CaptureServer server;
    Recorder rec;
    int handled = 0;
    // page is the handler's receiver. Deleting it before the reply arrives makes the worker drop
    // the reply, while the wait states still run.
    auto *page = new QObject;
    SendApiRequest(server.url(), std::nullopt, {"s=x"}, TStringEvent(page, [&](const QString &) { ++handled; }),
                   rec.onWait());
    delete page;
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(rec.events, (QStringList{"wait:star", "wait:end"}));
}

TEST(Request, SeveralRequestsRunAtOnce)
{
    CaptureServer server;
    Recorder a, b;
    SendApiRequest(server.url(), std::nullopt, {"s=a"}, a.onDone(), a.onWait());
    SendApiRequest(server.url(), std::nullopt, {"s=b"}, b.onDone(), b.onWait());
    // Both workers count as running straight after the calls, so SendApiRequest returns without
    // waiting for a reply.
    EXPECT_EQ(TSearchThread::RunningCount(), 2);
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(a.events, kStarDoneEnd);
    EXPECT_EQ(b.events, kStarDoneEnd);
    EXPECT_EQ(server.requests.size(), 2);
}

TEST(Request, AbandonedRequestsCallNothingMoreAndEnd)
{
    CaptureServer server("", false); // takes the request, never answers
    Recorder rec;
    SendApiRequest(server.url(), std::nullopt, {"s=x"}, rec.onDone(), rec.onWait());
    // The request has reached the server, and the worker now waits for a reply that never comes.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    EXPECT_EQ(rec.events, QStringList{"wait:star"});

    // Cancels the waiting worker, after which neither running nor live workers remain.
    TSearchThread::AbandonAll(10000);
    EXPECT_EQ(TSearchThread::RunningCount(), 0);
    EXPECT_EQ(TSearchThread::LiveCount(), 0); // cancelled and ended, not left detached
    // Delivers anything still queued, so the checks below show that nothing was posted after
    // abandoning.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.events, QStringList{"wait:star"});
    EXPECT_TRUE(rec.replies.isEmpty());
}

TEST(Request, QuittingWhileARequestRunsNeitherHangsNorCallsIt)
{
    CaptureServer server("", false);
    Recorder rec;
    SendApiRequest(server.url(), std::nullopt, {"s=x"}, rec.onDone(), rec.onWait());
    QTimer poll;
    // Quits once the server holds the request, which is while the worker still waits on it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server.requests.size() == 1)
            QCoreApplication::quit();
    });
    poll.start(10);
    QTimer guard; // never hang the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guard.start(20000);
    QCoreApplication::exec(); // aboutToQuit abandons the request
    // Fails if the guard fired first, which means the request never arrived.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(TSearchThread::RunningCount(), 0);
    EXPECT_EQ(TSearchThread::LiveCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.events, QStringList{"wait:star"});
}

// Run only as a child of the test below: leaves a request running and ends
// without entering a message loop, as the program does when its login is
// cancelled. At exit it reports how many workers still run.
TEST(RequestQuitChild, DISABLED_EndWithoutLoop)
{
    auto *server = new CaptureServer("", false); // kept to the end: the request stays unanswered
    auto *rec = new Recorder;
    SendApiRequest(server->url(), std::nullopt, {"s=x"}, rec->onDone(), rec->onWait());
    ASSERT_TRUE(waitUntil([&] { return server->requests.size() == 1; }));
    // Runs after the test returns, as the process ends, and reports the workers still live at that
    // moment.
    std::atexit([] {
        std::printf("live:%d\n", TSearchThread::LiveCount());
        std::fflush(stdout);
    });
    // Tells the parent that the request had been sent before the test ended.
    std::printf("sent\n");
    std::fflush(stdout);
}

TEST(Request, EndingWithoutTheLoopEndsRunningRequests)
{
    QProcess child;
    // Runs this same test binary with only the disabled child test selected.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RequestQuitChild.DISABLED_EndWithoutLoop")});
    ASSERT_TRUE(child.waitForFinished(60000)); // a bound, not a timing check
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // Exit code 0 and both markers show that the child sent its request, exited normally and found
    // no live worker at exit.
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("sent\n")) << out.constData();
    EXPECT_TRUE(out.contains("live:0\n")) << out.constData();
}

class ServiceRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a running service with one administrator. A failure prints the service's
        // last output.
        ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
        ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-99")))
            << service.lastOutput().toStdString();
    }

    ReplyEnvelope login(const QString &password, const QStringList &extra = {})
    {
        Recorder rec;
        // The password travels as its md5 hex with a fresh timestamp. The extra fields are
        // appended and signed together with the login fields.
        const QStringList fields = QStringList{"s=wkuser.login", "ver=13", "u=boss01", "p=" + vemo::md5Hex(password),
                                               "t=" + RequestTimestamp()}
                                   + extra;
        SendApiRequest(service.apiUrl(), std::nullopt, fields, rec.onDone(), rec.onWait());
        EXPECT_TRUE(requestsEnded());
        EXPECT_EQ(rec.events, kStarDoneEnd);
        // Throws instead of asserting, because gtest's ASSERT macros only work in functions
        // returning void.
        if (rec.replies.size() != 1)
            throw std::runtime_error("no reply");
        return parseReply(rec.replies.first());
    }

    vemo::test::ServiceProcess service;
};

TEST_F(ServiceRequest, LoginRoundTrip)
{
    const ReplyEnvelope ok = login(QStringLiteral("secret-99"));
    ASSERT_TRUE(ok.ok) << ok.message.toStdString();
    EXPECT_EQ(memberText(ok.data, "suser"), "boss01");
    EXPECT_FALSE(memberText(ok.data, "token").isEmpty());

    // A wrong password still yields a parsed reply, with ok false and a message to show.
    const ReplyEnvelope refused = login(QStringLiteral("wrong"));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.message.isEmpty());
}

TEST_F(ServiceRequest, ServiceVerifiesTheSignOfEveryKindOfValue)
{
    // Extra fields ride along on a login: the service accepts it only when
    // its verifier agrees with the client's signing and encoding.
    const QStringList rows[] = {
        {"page=2", "perpage=20", "pwdold=x"},
        {"sdate=2025-01-01", "xkey1=a", "xkey2=b", "xkey=c"},
        {u8("jcom=张三"), u8("jbank=现金账户")},
        {"x=a=b", "y=1+1 & 2% ", "z= c ", "w=%41+%2B"},
        {"token=", "e="},
    };
    // Each row adds values with '=', '+', '&', '%', blanks, empty text or non-ASCII characters,
    // which the service's own sign check must accept.
    for (const QStringList &extra : rows) {
        SCOPED_TRACE(extra.join(u'&').toStdString());
        const ReplyEnvelope e = login(QStringLiteral("secret-99"), extra);
        EXPECT_TRUE(e.ok) << e.message.toStdString();
    }
}

TEST_F(ServiceRequest, RefusalReachesTheHandlerBeforeEnd)
{
    Recorder rec;
    // "abc" is no session token of the service, so the call is refused with ret 401. The refusal
    // still counts as a reply and reaches the handler before end.
    SendApiRequest(service.apiUrl(), std::nullopt, {"s=Wusernum.getlist", "t=" + RequestTimestamp(), "token=abc"},
                   rec.onDone(), rec.onWait());
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(rec.events, kStarDoneEnd);
    ASSERT_EQ(rec.replies.size(), 1);
    const ReplyEnvelope e = parseReply(rec.replies.first());
    EXPECT_FALSE(e.ok);
    // parseReplyJson exposes the raw ret, 401 here, which the envelope reduces to ok being false.
    EXPECT_EQ(memberText(parseReplyJson(rec.replies.first()), "ret"), "401");
    EXPECT_FALSE(e.message.isEmpty());
}
