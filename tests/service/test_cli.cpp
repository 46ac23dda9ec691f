#include "servicetest.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

using namespace vemo::test;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runService(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(serviceBinary(), args);
    ProgramRun r;
    if (p.waitForStarted(10000) && p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

TEST(ServiceCommandLine, HelpListsTheOptions)
{
    const ProgramRun r = runService({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    for (const char *option : {"--port", "--data", "--bind", "--svermsg", "--upurl", "--download-file",
                               "--create-admin", "--password"})
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(option))) << option;
}

TEST(ServiceCommandLine, BadOptionsAreUsageErrors)
{
    QTemporaryDir dir;
    for (const QStringList &args : {QStringList{QStringLiteral("--nosuch"), QStringLiteral("1")},
                                    QStringList{QStringLiteral("--port"), QStringLiteral("70000")},
                                    QStringList{QStringLiteral("--port")},
                                    QStringList{QStringLiteral("--data"), dir.path(), QStringLiteral("--password"),
                                                QStringLiteral("secret-1")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_EQ(runService(args).exitCode, 2);
    }
}

TEST(ServiceCommandLine, GeneratedAdministratorPasswordIsPrintedOnceAndWorks)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok());
    const ProgramRun r = runService({QStringLiteral("--data"), service.dataDir(), QStringLiteral("--create-admin"),
                              QStringLiteral("chief01")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const auto m = QRegularExpression(QStringLiteral("^password: (\\S+)$"), QRegularExpression::MultilineOption)
                       .match(r.output);
    ASSERT_TRUE(m.hasMatch()) << r.output.toStdString();
    const QString password = m.captured(1);
    EXPECT_GE(password.size(), 12);
    EXPECT_TRUE(succeeded(parse(service.post(loginFields(QStringLiteral("chief01"), password)))));

    // A second generated password replaces the first.
    const ProgramRun again = runService({QStringLiteral("--data"), service.dataDir(), QStringLiteral("--create-admin"),
                                  QStringLiteral("chief01")});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_FALSE(again.output.contains(password));
    EXPECT_FALSE(succeeded(parse(service.post(loginFields(QStringLiteral("chief01"), password)))));
}

TEST(ServiceCommandLine, ResetEndsTheAdministratorsSessions)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(service.createAdmin(QStringLiteral("chief01"), QStringLiteral("secret-1")));
    const Json login = parse(service.post(loginFields(QStringLiteral("chief01"), QStringLiteral("secret-1"))));
    ASSERT_TRUE(succeeded(login));
    const QString token = QString::fromStdString(login["data"]["token"].get<std::string>());
    const QStringList probe{QStringLiteral("s=wkuser.nosuch"), QStringLiteral("t=") + nowT(),
                            QStringLiteral("token=") + token};
    EXPECT_EQ(parse(service.post(probe))["ret"], 400); // session known, method not
    ASSERT_TRUE(service.createAdmin(QStringLiteral("chief01"), QStringLiteral("secret-2")));
    EXPECT_EQ(parse(service.post(probe))["ret"], 401);
}

TEST(ServiceCommandLine, AdministratorNamesAndPasswordsAreChecked)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        const char *password;
    } cases[] = {{"boss", "secret-1"}, {"boss 01", "secret-1"}, {"老板001", "secret-1"},
                 {"boss01", "12345"}, {"boss01", " secret-1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        EXPECT_EQ(runService({QStringLiteral("--data"), dir.path(), QStringLiteral("--create-admin"),
                              QString::fromUtf8(c.name), QStringLiteral("--password"), QString::fromUtf8(c.password)})
                      .exitCode,
                  1);
    }
}

TEST(ServiceCommandLine, DataFolderIsCreatedAndStopSignalsEndCleanly)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("a/b"));
        QProcess p;
        p.start(serviceBinary(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        while (!out.contains('\n') && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:\\d+\\n$"))
                        .match(QString::fromUtf8(out)).hasMatch())
            << out.constData();
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/vemoservice.sqlite")));
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
}

} // namespace
