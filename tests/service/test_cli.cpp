/*
 * Runs the built service program as a child process to check its command line: help text, usage
 * errors with exit code 2, admin creation with a generated, piped or file-read password, and
 * refused names and passwords with exit code 1. It also checks that re-creating an admin ends
 * their sessions, that the data folder is made and the program exits 0 on SIGTERM and SIGINT, and
 * that every data file and folder is owner-only. runService collects the exit code and merged
 * output. ServiceProcess serves HTTP so passwords can be proven by logging in.
 */
#include "servicetest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace vemo::test;

namespace {

// exitCode stays -1 unless the program started, finished within the limit and exited normally, so
// a hang or crash never reads as success.
struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runService(const QStringList &args)
{
    QProcess p;
    // Standard error is merged in, so the output checked includes error messages.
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
    // Each option must appear somewhere in the help output.
    for (const char *option : {"--port", "--data", "--bind", "--svermsg", "--upurl", "--download-file",
                               "--create-admin", "--password", "--password-file"})
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(option))) << option;
}

TEST(ServiceCommandLine, BadOptionsAreUsageErrors)
{
    QTemporaryDir dir;
    // Unknown option, port out of range, port without a value, a password option without
    // --create-admin, and both password options at once. Each must give exit code 2.
    for (const QStringList &args :
         {QStringList{QStringLiteral("--nosuch"), QStringLiteral("1")},
          QStringList{QStringLiteral("--port"), QStringLiteral("70000")}, QStringList{QStringLiteral("--port")},
          QStringList{QStringLiteral("--data"), dir.path(), QStringLiteral("--password"), QStringLiteral("secret-1")},
          QStringList{QStringLiteral("--data"), dir.path(), QStringLiteral("--password-file"), QStringLiteral("-")},
          QStringList{QStringLiteral("--data"), dir.path(), QStringLiteral("--create-admin"), QStringLiteral("chief01"),
                      QStringLiteral("--password"), QStringLiteral("secret-1"), QStringLiteral("--password-file"),
                      QStringLiteral("-")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_EQ(runService(args).exitCode, 2);
    }
}

TEST(ServiceCommandLine, GeneratedAdministratorPasswordIsPrintedOnceAndWorks)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok());
    // With no password option, the program makes one up and prints it on a line of its own.
    const ProgramRun r = runService({QStringLiteral("--data"), service.dataDir(), QStringLiteral("--create-admin"),
                              QStringLiteral("chief01")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const auto m = QRegularExpression(QStringLiteral("^password: (\\S+)$"), QRegularExpression::MultilineOption)
                       .match(r.output);
    ASSERT_TRUE(m.hasMatch()) << r.output.toStdString();
    const QString password = m.captured(1);
    // At least 12 characters, and it must log in to the running service.
    EXPECT_GE(password.size(), 12);
    EXPECT_TRUE(succeeded(parse(service.post(loginFields(QStringLiteral("chief01"), password)))));

    // A second generated password replaces the first.
    const ProgramRun again = runService({QStringLiteral("--data"), service.dataDir(), QStringLiteral("--create-admin"),
                                  QStringLiteral("chief01")});
    // The earlier password is not printed again and no longer logs in.
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_FALSE(again.output.contains(password));
    EXPECT_FALSE(succeeded(parse(service.post(loginFields(QStringLiteral("chief01"), password)))));
}

// The password comes from standard input or from a file only its owner
// may read; it is never printed.
TEST(ServiceCommandLine, AdministratorPasswordIsReadFromStandardInputOrAnOwnersFile)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok());
    QTemporaryDir files;
    // Writes a password file into the temporary folder and sets its modes after closing it.
    auto fileWith = [&](const char *name, const QByteArray &content, QFile::Permissions modes) {
        const QString path = files.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        EXPECT_TRUE(f.setPermissions(modes));
        return path;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const struct {
        const char *what;
        QString file;     // "-": standard input
        QByteArray input; // what standard input holds
        int exitCode;
        const char *works; // the password that logs in afterwards, if any
    } cases[] = {
        {"standard input", QStringLiteral("-"), "secret-in\n", 0, "secret-in"},
        {"standard input without a line break", QStringLiteral("-"), "secret-in2", 0, "secret-in2"},
        {"owner's file", fileWith("own", "secret-file\r\nsecond line\n", owner), {}, 0, "secret-file"},
        {"file others may read",
         fileWith("open", "secret-open\n", owner | QFile::ReadGroup | QFile::ReadOther),
         {},
         1,
         nullptr},
        {"missing file", files.filePath(QStringLiteral("none")), {}, 1, nullptr},
        {"folder", files.path(), {}, 1, nullptr},
        {"empty standard input", QStringLiteral("-"), "", 1, nullptr},
    };
    // Each case runs the program once, feeding c.input on standard input and then closing it, so a
    // read of "-" sees end of input.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(serviceBinary(),
                {QStringLiteral("--data"), service.dataDir(), QStringLiteral("--create-admin"),
                 QStringLiteral("chief01"), QStringLiteral("--password-file"), c.file});
        ASSERT_TRUE(p.waitForStarted(10000));
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString output = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), c.exitCode) << output.toStdString();
        // In no case is a password echoed.
        EXPECT_FALSE(output.contains(QStringLiteral("password: "))) << output.toStdString();
        if (c.works) {
            // The expected password is not echoed: for files, only the first line counts, with its
            // line end removed.
            EXPECT_FALSE(output.contains(QString::fromUtf8(c.works)));
            EXPECT_TRUE(
                succeeded(parse(service.post(loginFields(QStringLiteral("chief01"), QString::fromUtf8(c.works))))));
        }
    }
    // The refused ones set nothing: the last password read still works.
    EXPECT_TRUE(succeeded(parse(service.post(loginFields(QStringLiteral("chief01"), QStringLiteral("secret-file"))))));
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
    // 400 means the token was accepted and only the method is unknown; after the reset the same
    // probe gets 401.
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
    // A four-letter name, a space, non-ASCII letters, a five-character password and a leading
    // space are each refused with exit code 1.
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
        // The data path has two levels that do not exist yet, so the program must create both.
        const QString data = dir.filePath(QStringLiteral("a/b"));
        QProcess p;
        p.start(serviceBinary(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        // Reads standard output until the first line break, or gives up after 30 s with nothing
        // more to read.
        while (!out.contains('\n') && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        // Port 0 lets the program pick a free port, which the line reports.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:\\d+\\n$"))
                        .match(QString::fromUtf8(out)).hasMatch())
            << out.constData();
        // The database file exists once the program reports it is listening.
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/vemoservice.sqlite")));
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(30000));
        // A normal exit with code 0 means the signal was handled rather than fatal.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
}

// Everything in the data folder is the service's alone: under umask 000,
// in a folder it made and in one that existed with wide modes and files.
TEST(ServiceCommandLine, DataFilesAreTheOwnersAloneWhateverTheUmask)
{
    struct Case {
        const char *name;
        bool existed;
    } cases[] = {{"a folder the service makes", false}, {"a folder that existed, open to all", true}};
    // With umask 0, anything created without explicit modes would be 0666 or 0777, so the checks
    // below catch it.
    const mode_t savedMask = ::umask(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        // Prepares a folder open to all, holding an empty database file and a 0666 outbox file.
        if (c.existed) {
            ASSERT_TRUE(QDir().mkdir(data));
            ::chmod(QFile::encodeName(data).constData(), 0777);
            // Files of an earlier release, made with the umask's modes.
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(data + QStringLiteral("/vemoservice.sqlite")).constData(), &db), SQLITE_OK);
            sqlite3_close(db);
            QFile outbox(data + QStringLiteral("/outbox.txt"));
            ASSERT_TRUE(outbox.open(QIODevice::WriteOnly));
            outbox.close();
            ::chmod(QFile::encodeName(outbox.fileName()).constData(), 0666);
        }
        ServiceProcess service({QStringLiteral("--data"), data, QStringLiteral("--pbkdf2-iterations"), QStringLiteral("10000")});
        ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
        // The program is expected to report "narrowed" only when it found such a folder.
        EXPECT_EQ(service.lastOutput().contains(QStringLiteral("narrowed")), c.existed) << service.lastOutput().toStdString();
        // Every kind of file: the database with its -wal and -shm, a picture
        // and its folders, the outbox.
        ASSERT_TRUE(succeeded(parse(service.post(signUpFields(QStringLiteral("chief01"), QStringLiteral("secret1"),
                                                              QStringLiteral("chief01@example.com"))))));
        const Json login = parse(service.post(loginFields(QStringLiteral("chief01"), QStringLiteral("secret1"))));
        ASSERT_TRUE(succeeded(login)) << login.dump();
        const QString token = QString::fromStdString(login["data"]["token"].get<std::string>());
        // The first item the call returns supplies the upload path and the value sent along with
        // the PUT.
        const Json item = parse(service.post({QStringLiteral("s=Wcos.getfiles"), QStringLiteral("filesname=[]"),
                                              QStringLiteral("token=") + token, QStringLiteral("t=") + nowT()}))["data"]["items"][0];
        const QString where = QStringLiteral("/pic/") + QString::fromStdString(item["xfile"].get<std::string>());
        ASSERT_EQ(service.send("PUT", where, QByteArray("\xFF\xD8\xFF picture"), QByteArray::fromStdString(item["xput"].get<std::string>())).status, 200);
        // The lost-password request is the step here that adds outbox.txt.
        ASSERT_TRUE(succeeded(parse(service.post({QStringLiteral("s=Wkuser.lost"), QStringLiteral("u=chief01"),
                                                  QStringLiteral("e=chief01@example.com"), QStringLiteral("t=") + nowT(),
                                                  QStringLiteral("token=")}))));

        QStringList seen, wide;
        // lstat reads the entry itself, not what a link points to. Folders must be exactly 0700
        // and everything else 0600; any other entry is listed with its octal mode.
        auto check = [&](const QString &path) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
            seen << QDir(data).relativeFilePath(path);
            if ((st.st_mode & 0777) != (S_ISDIR(st.st_mode) ? 0700u : 0600u))
                wide << QDir(data).relativeFilePath(path) + QStringLiteral(" %1").arg(st.st_mode & 0777, 0, 8);
        };
        check(data);
        for (QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            check(it.next());
        EXPECT_TRUE(wide.isEmpty()) << wide.join(u' ').toStdString();
        for (const char *name : {"vemoservice.sqlite", "vemoservice.sqlite-wal", "vemoservice.sqlite-shm", "outbox.txt", "pics"})
            EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name << ": " << seen.join(u' ').toStdString();
        // where.mid(5) drops "/pic/", so the uploaded file is expected under pics/ with the same
        // name.
        EXPECT_FALSE(seen.filter(QStringLiteral("pics/") + where.mid(5)).isEmpty()) << seen.join(u' ').toStdString();
    }
    ::umask(savedMask);
}

} // namespace
