/*
 * Tests the single-instance guard in two ways. The InstanceGuard fixture copies this test program
 * under new names and starts each copy as a child process that runs only the disabled
 * InstanceGuardChild test. It then reads the child's guard:running or guard:blocked line to learn
 * what EnsureSingleInstance decided. TearDown ends the children and removes the channel and lock
 * files named after each copy. The UniqueInstance tests drive TUniqueInstance objects inside this
 * process: they check its server id, that it acts only when Enabled, and that a later instance's
 * parameters reach the first instance's OnOtherInstance callback.
 */
#include "AppUniqueInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

// Run only as a child of the tests below (from a copy of this program, so
// that its executable name is the test's own): takes the guard, reports, and
// holds it until its input ends.
TEST(InstanceGuardChild, DISABLED_Run)
{
    // This line is the child's only output and tells the parent what the guard decided. fflush is
    // needed because stdout to a pipe is buffered, and the parent waits for this line.
    const bool first = EnsureSingleInstance();
    std::printf("%s\n", first ? "guard:running" : "guard:blocked");
    std::fflush(stdout);
    // A blocked copy returns at once, so its process ends normally with code 0, as
    // SecondCopyEndsAtOnceWhileTheFirstRuns expects.
    if (!first)
        return;
    QEventLoop loop;
    // Watching standard input keeps this copy alive, holding the guard, until the parent closes
    // its write channel. A read of zero or fewer bytes means end of input or an error, and ends
    // the loop.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&loop] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            loop.quit();
    });
    loop.exec();
}

namespace {

constexpr int kBoundMs = 30000; // upper bound for a child to answer, not a timing check

class InstanceGuard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        // Let each copy end normally, so that it frees its id.
        for (QProcess *p : children) {
            // Closing the write channel ends the child's input, which is what it waits for. kill
            // is the fallback when it does not finish within the bound.
            if (p->state() != QProcess::NotRunning) {
                p->closeWriteChannel();
                if (!p->waitForFinished(kBoundMs)) {
                    p->kill();
                    p->waitForFinished(kBoundMs);
                }
            }
            delete p;
        }
        // Killed copies leave their files behind, so both the channel file and its .lock file are
        // removed by path here.
        for (const QString &exe : programs) {
            QFile::remove(channelFile(exe));
            QFile::remove(channelFile(exe, ".lock"));
        }
    }

    // A copy of this test program under its own name.
    QString program(const char *tag)
    {
        // The name carries this process's id and a tag, so each test gets its own executable name
        // and therefore its own guard id.
        const QString name = QStringLiteral("vemoguard%1%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(tag));
        const QString path = dir.filePath(name);
        // A second call with the same tag reuses the copy already made instead of copying again.
        if (!programs.contains(path)) {
            programs << path;
            EXPECT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), path));
            // Giving the owner execute permission lets QProcess start the copy.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return path;
    }

    // Starts a copy and waits for its "guard:" line.
    QProcess *start(const QString &path, QString *state)
    {
        auto *p = new QProcess;
        children << p;
        p->setProcessChannelMode(QProcess::SeparateChannels);
        // The filter runs only the child test, and disabled tests need the extra flag to run at
        // all.
        p->start(path, {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=InstanceGuardChild.DISABLED_Run")});
        QByteArray out;
        // Output can arrive in pieces, so it is collected until a guard line appears or nothing
        // arrives within kBoundMs.
        while (!out.contains("guard:running") && !out.contains("guard:blocked")) {
            if (!p->waitForReadyRead(kBoundMs))
                break;
            out += p->readAllStandardOutput();
        }
        *state = out.contains("guard:running") ? QStringLiteral("running")
               : out.contains("guard:blocked") ? QStringLiteral("blocked")
                                               : QStringLiteral("no answer");
        // The process stays in children even when it gave no answer, so TearDown still ends it.
        return p;
    }

    static QString channelFile(const QString &program, const char *suffix = "")
    {
        // Builds the same name as the server id, tuniqueinstance_ plus the executable's file name,
        // inside the guard's channel folder, with an optional suffix such as .lock.
        return QDir(TUniqueInstance::channelFolder())
            .filePath(QStringLiteral("tuniqueinstance_") + QFileInfo(program).fileName() + QLatin1String(suffix));
    }

    QTemporaryDir dir;
    QList<QProcess *> children;
    QStringList programs;
};

} // namespace

TEST_F(InstanceGuard, SecondCopyEndsAtOnceWhileTheFirstRuns)
{
    const QString exe = program("a");
    QString state;
    QProcess *first = start(exe, &state);
    ASSERT_EQ(state, QStringLiteral("running"));

    QProcess *second = start(exe, &state);
    EXPECT_EQ(state, QStringLiteral("blocked"));
    // The blocked copy must end on its own and cleanly, while the first copy keeps running.
    ASSERT_TRUE(second->waitForFinished(kBoundMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(InstanceGuard, KilledCopyDoesNotBlockTheNextStart)
{
    const QString exe = program("b");
    QString state;
    QProcess *first = start(exe, &state);
    ASSERT_EQ(state, QStringLiteral("running"));
    first->kill(); // SIGKILL: socket and lock file stay behind
    ASSERT_TRUE(first->waitForFinished(kBoundMs));
    // This confirms the stale lock file really exists, so the next start shows that the guard gets
    // past it.
    EXPECT_TRUE(QFile::exists(channelFile(exe, ".lock")));

    QProcess *next = start(exe, &state);
    EXPECT_EQ(state, QStringLiteral("running"));
    // And that copy guards in turn.
    start(exe, &state);
    EXPECT_EQ(state, QStringLiteral("blocked"));
    EXPECT_EQ(next->state(), QProcess::Running);
}

TEST_F(InstanceGuard, CopyThatEndsNormallyFreesTheId)
{
    const QString exe = program("c");
    QString state;
    QProcess *first = start(exe, &state);
    ASSERT_EQ(state, QStringLiteral("running"));
    // Closing input lets the child leave its event loop and end normally, and that must remove
    // both the lock file and the socket file.
    first->closeWriteChannel();
    ASSERT_TRUE(first->waitForFinished(kBoundMs));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(channelFile(exe, ".lock")));
    EXPECT_FALSE(QFile::exists(channelFile(exe)));

    start(exe, &state);
    EXPECT_EQ(state, QStringLiteral("running"));
}

TEST_F(InstanceGuard, AnotherExecutableNameIsNotStopped)
{
    QString state;
    // Copies d and e have identical contents but different names, so their ids differ and neither
    // blocks the other.
    start(program("d"), &state);
    ASSERT_EQ(state, QStringLiteral("running"));
    start(program("e"), &state);
    EXPECT_EQ(state, QStringLiteral("running"));
}

TEST(UniqueInstance, ServerIdFromIdentifierOrExecutableName)
{
    TUniqueInstance guard;
    EXPECT_FALSE(guard.Enabled);
    // A fresh guard is disabled and has an interval of 1000.
    EXPECT_EQ(guard.UpdateInterval, 1000);
    EXPECT_EQ(guard.serverId(),
              QStringLiteral("tuniqueinstance_") + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // An Identifier takes the place of the executable name in the id.
    guard.Identifier = QStringLiteral("abc");
    EXPECT_EQ(guard.serverId(), QStringLiteral("tuniqueinstance_abc"));
}

TEST(UniqueInstance, ActsOnlyWhenEnabled)
{
    // The pid in the identifier keeps this test's id apart from other processes running the same
    // test.
    const QString id = QStringLiteral("guardtest_enabled_%1").arg(QCoreApplication::applicationPid());
    TUniqueInstance first;
    first.Identifier = id;
    first.Enabled = true;
    first.start();
    ASSERT_FALSE(first.priorInstanceRunning());

    TUniqueInstance off;
    off.Identifier = id;
    // off is not Enabled, so start() finds nothing even though first holds the id.
    off.start();
    EXPECT_FALSE(off.priorInstanceRunning());

    TUniqueInstance on;
    on.Identifier = id;
    on.Enabled = true;
    on.start();
    EXPECT_TRUE(on.priorInstanceRunning());
}

TEST(UniqueInstance, LaterCopySendsItsParametersWhenAsked)
{
    const QString id = QStringLiteral("guardtest_msg_%1").arg(QCoreApplication::applicationPid());
    int count = -1;
    QStringList received;
    QObject *from = nullptr;
    TUniqueInstance first;
    first.Identifier = id;
    first.Enabled = true;
    // Records the sender, the count and the parameter list delivered to the running instance.
    first.OnOtherInstance = [&](QObject *sender, int n, const QStringList &params) {
        from = sender;
        count = n;
        received = params;
    };
    first.start();

    TUniqueInstance later;
    later.Identifier = id;
    later.Enabled = true;
    later.OnOtherInstance = [](QObject *, int, const QStringList &) {};
    // The empty third parameter checks that an empty string survives the transfer and is still
    // counted.
    later.start({QStringLiteral("open"), QStringLiteral("账本 1"), QString()});
    EXPECT_TRUE(later.priorInstanceRunning());

    // Delivery is asynchronous, so events are processed until the callback has set count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count >= 0; }, kBoundMs));
    EXPECT_EQ(from, &first);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(received, (QStringList{QStringLiteral("open"), QStringLiteral("账本 1"), QString()}));
}
