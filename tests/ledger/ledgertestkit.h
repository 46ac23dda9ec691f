#pragma once

// Fixtures of the ledger windows' tests: fresh session folders, and a
// vemoservice with a logged-in administrator that stores entries.

#include "servicefixture.h"
#include "u_data.h"
#include "u_login.h"
#include "u_main.h"
#include "u_style.h"
#include "gridlayout.h"
#include "xhttp.h"

#include "dialogs.h"
#include "modalrun.h"
#include "signing.h"

#include <QDate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vemo::test {

// Points the session at a loopback port that nobody listens on: every
// request fails at once.
inline void UseUnreachableService()
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    sysmain->apiurl = QStringLiteral("http://127.0.0.1:%1/api").arg(probe.serverPort());
    probe.close();
}

// The session, settings and layout folders of one test in a fresh folder.
class LedgerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CreateDataModule(dir.path());
        setStyleLogFolder(dir.path());
        vemo::setGridLayoutFolder(dir.path());
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitIdle());
        vemo::setModalRunner({});
        vemo::setGridLayoutFolder(QString());
        setStyleLogFolder(QString());
        ResetDataModuleForTests();
    }

    // Waits until no request runs.
    static bool waitIdle()
    {
        return QTest::qWaitFor([] { return TSearchThread::RunningCount() == 0; }, 30000);
    }

    QTemporaryDir dir;
    ScopedRecordingDialogs rec;
};

// The ledger windows without a service: requests fail at once, the user
// "alice01" works in the service's month.
class OfflineLedgerTest : public LedgerWindowTest {
protected:
    void SetUp() override
    {
        LedgerWindowTest::SetUp();
        UseUnreachableService();
        sysmain->suser = QStringLiteral("alice01");
        sysmain->xdate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
};

// A vemoservice with the administrator "alice01" logged in.
class LedgerServiceTest : public LedgerWindowTest {
protected:
    void SetUp() override
    {
        LedgerWindowTest::SetUp();
        ASSERT_TRUE(svc.ok()) << svc.lastOutput().toStdString();
        ASSERT_TRUE(svc.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret12")));
        sysmain->apiurl = svc.apiUrl();
        sysmain->dateset = 1;
        const QByteArray reply = svc.post({QStringLiteral("s=wkuser.login"), QStringLiteral("ver=13"),
                                           QStringLiteral("u=alice01"),
                                           QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret12")),
                                           QStringLiteral("t=") + RequestTimestamp()});
        const ReplyEnvelope env = parseReply(QString::fromUtf8(reply));
        ASSERT_TRUE(env.ok) << reply.toStdString();
        const LoginReplyData d = ReadLoginData(env.data);
        sysmain->sname = d.sname;
        sysmain->suser = d.suser;
        sysmain->token = d.token;
        sysmain->rights = d.rights;
        sysmain->xdate = d.xdate;
    }

    // Stores an entry through the service, as another client would.
    void insertEntry(const QString &fs2z, const QDate &date, const QString &amount, const QString &jcom = QString())
    {
        const QByteArray reply = svc.post(
            {QStringLiteral("s=wjzblist.jzbinsert"), QStringLiteral("jid=J") + date.toString(QStringLiteral("MMdd")),
             QStringLiteral("jdate=") + date.toString(QStringLiteral("yyyy-MM-dd")), QStringLiteral("jleixing=工资"),
             QStringLiteral("jxiangmu="), QStringLiteral("jmark="), QStringLiteral("jcom=") + jcom,
             QStringLiteral("jmoney=") + amount, QStringLiteral("jother1="), QStringLiteral("jother2="),
             QStringLiteral("jbank=现金"), QStringLiteral("t=") + RequestTimestamp(), QStringLiteral("fs2z=") + fs2z,
             QStringLiteral("fjzb=sys"), QStringLiteral("fname=张三"), QStringLiteral("jpicjson=[]"),
             QStringLiteral("token=") + sysmain->token, QStringLiteral("jfid="), QStringLiteral("id=0"),
             QStringLiteral("jxmoney=0")});
        ASSERT_TRUE(reply.contains("addok")) << reply.toStdString();
    }

    ServiceProcess svc;
};

} // namespace vemo::test
