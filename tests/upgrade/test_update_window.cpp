/*
 * Drives the update window Tf_update end to end against a local HTTP server built on httplib. Each
 * test builds a window from an argument list and an UpdateConfig that points at a temporary client
 * folder, then presses the download button and waits until the button is enabled again. It then
 * checks the recorded dialog messages, the client file, the temporary download file and the
 * version record. Cases cover signature refusals, network failures and time-outs, the settings
 * override read at each press, failed replacements and record writes, and the version and platform
 * floor. The last test calls runUpgrade directly to watch the download reach disk.
 */
#include "updatewindow.h"

#include "dialogs.h"
#include "servicefixture.h"
#include "upgradetestkit.h"

#include <httplib.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace vemo::upgrade;
using namespace upgradetest;

namespace {

const QString MsgNetwork = QStringLiteral("网络异常，请稍后再试");
const QString MsgConnection = QStringLiteral("网络连接错误，请稍后再试");
const QString MsgRefused = QStringLiteral("网络开小差了，数据下载异常，请重新下载升级");
const QString MsgSuccess = QStringLiteral("升级成功");
const QByteArray OldClient = "#!/bin/sh\necho old client\n";

// A download server on a free loopback port; each path answers with fixed bytes.
class DownloadServer {
public:
    DownloadServer()
    {
        // Each request's path and its Accept and User-Agent headers are recorded under the mutex
        // before any answer, so tests can check what was asked for even when the reply fails.
        m_server.Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard lock(m_mutex);
                m_hits.push_back(req.path);
                m_agents.push_back(req.get_header_value("Accept") + " | " + req.get_header_value("User-Agent"));
            }
            // The 302 points at /ok, so any hit on /ok shows that the client followed a redirect.
            if (req.path == "/redirect") {
                res.status = 302;
                res.set_header("Location", "/ok");
                return;
            }
            if (req.path == "/stall") {
                // Sends a first part of unknown length, then nothing until the test
                // ends (longer than a press may take: only the stall time-out ends it).
                res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t offset, httplib::DataSink &sink) {
                                             // The first call sends one byte. The second waits up
                                             // to 2400 × 25 ms = 60 s, checking m_stop so the
                                             // destructor need not wait the full time, then
                                             // returns false to end the stream.
                                             if (offset == 0)
                                                 return sink.write("x", 1);
                                             for (int i = 0; i < 2400 && !m_stop; ++i)
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(25));
                                             return false;
                                         });
                return;
            }
            if (req.path == "/trickle") {
                // Two bytes every 0.1 s, never stalling, until the test ends.
                res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t, httplib::DataSink &sink) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                             // Each call waits 0.1 s, well inside a one-second
                                             // stall limit, and the stream stops once m_stop is
                                             // set or a write fails.
                                             return !m_stop && sink.write("ab", 2);
                                         });
                return;
            }
            // The lookup shares the mutex with serve, because tests may change m_files while the
            // server thread is answering.
            std::lock_guard lock(m_mutex);
            const auto it = m_files.find(req.path);
            if (it == m_files.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            res.set_content(it->second.toStdString(), "application/octet-stream");
        });
        // The wait loop below runs only while the port is positive, up to 2000 × 5 ms = 10 s, so
        // the first request does not race the listener's start.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread until stop is called.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int i = 0; i < 2000 && m_port > 0 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~DownloadServer()
    {
        // m_stop is set before stop() so that the stall and trickle providers leave their loops
        // and the join does not wait on them.
        m_stop = true;
        m_server.stop();
        m_thread.join();
    }

    void serve(const std::string &path, const QByteArray &bytes)
    {
        std::lock_guard lock(m_mutex);
        m_files[path] = bytes;
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    std::vector<std::string> agents()
    {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }
    std::vector<std::string> hits()
    {
        std::lock_guard lock(m_mutex);
        return m_hits;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<std::string, QByteArray> m_files;
    std::vector<std::string> m_hits;
    std::vector<std::string> m_agents; // "Accept | User-Agent" of each request
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Collects what the code logs (from any thread) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard lock(s_mutex);
        s_lines = &m_lines;
        // The previous handler is kept and restored in the destructor; a second live capture would
        // take over s_lines from the first.
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        std::lock_guard lock(s_mutex);
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return m_lines;
    }

private:
    // Qt calls the handler as a plain function, so the live capture is reached through the static
    // pointer; the mutex orders appends from other threads against the swap done in the
    // constructor and destructor.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        std::lock_guard lock(s_mutex);
        if (s_lines)
            s_lines->append(text);
    }
    static inline std::mutex s_mutex;
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(userDir.isValid());
        // folder ends in a slash so that file names can be appended directly.
        folder = dir.path() + u'/';
        writeFile(folder + "vemoledger", OldClient);
        // The old client starts as an owner-only executable, so the install test can see the 0755
        // mode set by the upgrade.
        QFile::setPermissions(folder + "vemoledger", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        config.builtInUrl = server.url("/down/vemoledger.fmy");
        config.folder = folder;
        config.publisherKey = publisherKey();
        config.pendingFolder = userDir.path() + QStringLiteral("/vemo");
        // Short limits keep failure cases quick: a 2 s connect time-out, a 1 s stall and a 1 MiB
        // (1 << 20) size cap.
        config.settings.connectTimeoutMs = 2000;
        config.settings.stallSeconds = 1;
        config.settings.maxBytes = 1 << 20;
    }

    // Presses "下载升级文件" and waits (bounded) until the button is enabled again.
    bool press(Tf_update &w)
    {
        w.downloadButton->click();
        // The button stays disabled while a download runs, so its re-enabling marks the end;
        // qWaitFor gives up after 20 s, and press then returns false.
        return QTest::qWaitFor([&] { return w.downloadButton->isEnabled(); }, 20000);
    }

    QString client() const { return folder + "vemoledger"; }
    // The file the download is written to before it replaces the client.
    QString temp() const { return folder + "quorvel.dll"; }
    // The file holding the last installed version, read back through installedVersion.
    QString record() const { return folder + "vemoledger.version"; }

    // Serves the executable signed for `version` on this platform.
    void serveRelease(const QByteArray &exe, const QString &version)
    {
        // Signs for this build's platform, so only the version decides whether the download is
        // accepted.
        server.serve("/down/vemoledger.fmy", signExecutable(exe, {version, builtInRelease().platform}, publisherPem()));
    }

    QTemporaryDir dir;
    QTemporaryDir userDir; // stands for the user's own folders
    QString folder;
    DownloadServer server;
    UpdateConfig config;
    vemo::ScopedRecordingDialogs dialogs;
};

} // namespace

TEST_F(UpdateWindowTest, StartsReadyWithTheChosenAddress)
{
    // The empty arguments are skipped and the non-empty one is chosen; with no arguments, the
    // built-in address is used.
    Tf_update w({QString(), server.url("/a"), QString()}, config);
    EXPECT_EQ(w.updateUrl(), server.url("/a"));
    EXPECT_EQ(w.statusLine->currentMessage(), QStringLiteral("就绪..."));
    EXPECT_TRUE(w.downloadButton->isEnabled());
    EXPECT_EQ(w.downloadButton->text(), QStringLiteral("下载升级文件"));
    EXPECT_EQ(w.size(), QSize(761, 499));
    Tf_update defaults({}, config);
    EXPECT_EQ(defaults.updateUrl(), config.builtInUrl);
}

TEST_F(UpdateWindowTest, SignedDownloadOfExactlyTheFloorReplacesTheClient)
{
    const QByteArray exe = executableBytes(60000);
    // 60000 bytes is the smallest executable accepted here: the refusal test shows that 59999 is
    // refused.
    server.serve("/down/vemoledger.fmy", signWith(exe, publisherPem()));
    Tf_update w({}, config);
    w.show();
    ASSERT_TRUE(press(w));

    EXPECT_EQ(dialogs->messages(), QStringList{MsgSuccess});
    EXPECT_EQ(readFile(client()), exe);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(client()).constData(), &st), 0);
    // The installed client gets mode 0755 whatever the old file's owner-only mode was.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(QFile::exists(temp()));
    EXPECT_EQ(w.statusLine->currentMessage(), MsgSuccess);
    EXPECT_EQ(w.downloadProgress->value(), w.downloadProgress->maximum());

    // A second press downloads and replaces again.
    const QByteArray next = executableBytes(61000, 'n');
    server.serve("/down/vemoledger.fmy", signWith(next, publisherPem()));
    dialogs->clear();
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages(), QStringList{MsgSuccess});
    EXPECT_EQ(readFile(client()), next);
}

TEST_F(UpdateWindowTest, RefusedDownloadsLeaveTheClientAndNoDownload)
{
    const QByteArray exe = executableBytes(60000);
    const QByteArray good = signWith(exe, publisherPem());
    QByteArray changedExe = good;
    changedExe[100] = char(changedExe[100] ^ 0x01);
    QByteArray changedSig = good;
    changedSig[exe.size() + 5] = char(changedSig[exe.size() + 5] ^ 0x80);
    QByteArray truncated = good;
    truncated.remove(exe.size() + 60, 4); // 60 signature bytes, then the marker

    const struct {
        const char *name;
        QByteArray bytes;
        bool withKey;
    } cases[] = {
        {"59999 signed bytes", signWith(executableBytes(59999), publisherPem()), true},
        {"unsigned", executableBytes(60000 + 72), true},
        {"one executable byte changed", changedExe, true},
        {"one signature byte changed", changedSig, true},
        {"signed by another key", signWith(exe, otherPem()), true},
        {"truncated signature", truncated, true},
        {"tool built without a key", good, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/down/vemoledger.fmy", c.bytes);
        // Each case copies config, so clearing the key for the last case does not touch the
        // fixture.
        UpdateConfig cfg = config;
        if (!c.withKey)
            cfg.publisherKey.clear();
        Tf_update w({}, cfg);
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{MsgRefused});
        EXPECT_EQ(readFile(client()), OldClient);
        EXPECT_FALSE(QFile::exists(temp()));
        EXPECT_EQ(w.statusLine->currentMessage(), MsgRefused);
    }
}

TEST_F(UpdateWindowTest, NetworkFailuresShowBothMessagesInOrder)
{
    server.serve("/ok", signWith(executableBytes(60000), publisherPem()));
    server.serve("/big", signWith(executableBytes((1 << 20) + 10), publisherPem()));

    // A port with nothing listening on it.
    int closedPort = 0;
    {
        // Binding to port 0 lets the system pick a free port; closing the socket right after
        // leaves that port with nothing listening.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        closedPort = ntohs(a.sin_port);
        ::close(fd);
    }

    const struct {
        const char *name;
        QString url;
    } cases[] = {
        {"redirect is not followed", server.url("/redirect")},
        {"404", server.url("/missing.fmy")},
        {"refused connection", QStringLiteral("http://127.0.0.1:%1/down/vemoledger.fmy").arg(closedPort)},
        {"stalled server", server.url("/stall")},
        {"over the size cap", server.url("/big")},
        {"empty address", QString()},
    };
    // Each case must end the same way: two messages in order, no progress, the old client kept and
    // the leftover temporary file removed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tf_update w({c.url}, config);
        // The settings file is written after the window is built, so its empty durl is seen only
        // at the press and turns the built-in address into an empty one.
        if (c.url.isEmpty())
            writeFile(folder + "jzb_set.ini", "[sys]\ndurl=\n");
        writeFile(temp(), "left by an earlier run");
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), (QStringList{MsgNetwork, MsgConnection}));
        EXPECT_EQ(w.downloadProgress->value(), 0);
        EXPECT_EQ(readFile(client()), OldClient);
        EXPECT_FALSE(QFile::exists(temp()));
        EXPECT_EQ(w.statusLine->currentMessage(), MsgConnection);
        QFile::remove(folder + "jzb_set.ini");
    }
    const auto hits = server.hits();
    // Checked after all cases: /ok was never requested, so the 302 counted as a failure and was
    // not followed.
    EXPECT_EQ(std::count(hits.begin(), hits.end(), std::string("/ok")), 0) << "the redirect was followed";
}

TEST_F(UpdateWindowTest, ConnectTimeOutEndsTheDownload)
{
    // A listener whose accept queue is full: further connects hang.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // A backlog of 0 lets only a few connections queue; after that, new connects stay pending.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    std::vector<int> fillers;
    // Non-blocking connects fill the queue. The first one that is not writable within 200 ms is
    // the one that hangs, and the loop stops there, after at most 16 tries.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0)
            break; // this one hangs: the queue is full
    }

    UpdateConfig cfg = config;
    // 300 ms is shorter than the fixture's 2 s, so the connect time-out ends this download
    // quickly.
    cfg.settings.connectTimeoutMs = 300;
    Tf_update w({QStringLiteral("http://127.0.0.1:%1/down/vemoledger.fmy").arg(ntohs(a.sin_port))}, cfg);
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages(), (QStringList{MsgNetwork, MsgConnection}));
    EXPECT_EQ(readFile(client()), OldClient);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(UpdateWindowTest, SettingsOverrideIsReadAtEachPress)
{
    const QByteArray a = executableBytes(60000, 'a');
    const QByteArray b = executableBytes(60000, 'b');
    server.serve("/a.fmy", signWith(a, publisherPem()));
    server.serve("/b.fmy", signWith(b, publisherPem()));
    Tf_update w({server.url("/arg.fmy")}, config);

    // The section and key are written in a different case each time, to show that the lookup
    // ignores case.
    writeFile(folder + "jzb_set.ini", "[Sys]\nDURL=" + server.url("/a.fmy").toUtf8() + "\n");
    ASSERT_TRUE(press(w));
    EXPECT_EQ(readFile(client()), a);
    writeFile(folder + "jzb_set.ini", "[sys]\ndurl=" + server.url("/b.fmy").toUtf8() + "\n");
    ASSERT_TRUE(press(w));
    EXPECT_EQ(readFile(client()), b);

    const auto hits = server.hits();
    // Only the two override addresses were requested; the argument address /arg.fmy never was.
    EXPECT_EQ(hits, (std::vector<std::string>{"/a.fmy", "/b.fmy"}));
    for (const std::string &agent : server.agents())
        EXPECT_EQ(agent, "text/html, */* | Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(w.updateUrl(), server.url("/arg.fmy")) << "the override is not kept";
}

TEST_F(UpdateWindowTest, ReplacementThatFailsIsReportedNotSuccess)
{
    server.serve("/down/vemoledger.fmy", signWith(executableBytes(60000), publisherPem()));
    // A non-empty folder in the client's place cannot be renamed over.
    QFile::remove(client());
    // mkpath makes vemoledger a folder that holds keep, so renaming the download over it fails.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("vemoledger/keep")));
    Tf_update w({}, config);
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages(),
              QStringList{QStringLiteral("升级失败：无法替换客户端程序 vemoledger（这是一个文件夹）")});
    EXPECT_TRUE(QFileInfo(client()).isDir());
    EXPECT_FALSE(QFile::exists(temp()));
}

TEST_F(UpdateWindowTest, UnreadableSettingsFileIsReportedAndNothingIsFetched)
{
    server.serve("/down/vemoledger.fmy", signWith(executableBytes(60000), publisherPem()));
    // A folder under the settings file's name cannot be read.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("jzb_set.ini")));
    Tf_update w({}, config);
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages(),
              QStringList{QStringLiteral("升级失败：无法读取设置文件 jzb_set.ini（这是一个文件夹）")});
    // No request reached the server, so the settings were read before any transfer began.
    EXPECT_TRUE(server.hits().empty());
    EXPECT_EQ(readFile(client()), OldClient);
    EXPECT_NE(w.statusLine->currentMessage(), QStringLiteral("正在下载升级文件..."));
}

TEST_F(UpdateWindowTest, ClosingTheWindowStopsTheTransfer)
{
    UpdateConfig cfg = config;
    // A 60 s stall limit keeps the stalled download running until the close button stops it.
    cfg.settings.stallSeconds = 60;
    Tf_update w({server.url("/stall")}, cfg);
    writeFile(temp(), "left by an earlier run");
    w.show();
    w.downloadButton->click();
    // The click starts the transfer at once, so downloading is already true and the button
    // disabled without any wait.
    ASSERT_TRUE(w.downloading());
    EXPECT_FALSE(w.downloadButton->isEnabled());
    EXPECT_EQ(w.statusLine->currentMessage(), QStringLiteral("正在下载升级文件..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.hits().empty(); }, 10000));
    // No reply length is known yet, so the progress bar's maximum is 0.
    EXPECT_EQ(w.downloadProgress->maximum(), 0) << "no length is known before the reply";

    w.closeButton->click();
    EXPECT_FALSE(w.downloading());
    EXPECT_FALSE(w.isVisible());
    // Any report already queued by the transfer is delivered here, and none may turn into a dialog
    // after the close.
    QCoreApplication::processEvents(); // any queued report arrives now
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_EQ(readFile(client()), OldClient);
    EXPECT_FALSE(QFile::exists(temp()));
}

TEST_F(UpdateWindowTest, DownloadFromTheStandInService)
{
    const QByteArray exe = executableBytes(80000, 's');
    const QString release = dir.path() + QStringLiteral("/release.fmy");
    writeFile(release, signWith(exe, publisherPem()));
    // ServiceProcess serves the signed file named by --download-file; if ok() is false, its last
    // output is shown.
    vemo::test::ServiceProcess service({QStringLiteral("--download-file"), release});
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();

    Tf_update w({service.baseUrl() + QStringLiteral("/down/vemoledger.fmy")}, config);
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages(), QStringList{MsgSuccess});
    EXPECT_EQ(readFile(client()), exe);
}

TEST_F(UpdateWindowTest, OverallDeadlineEndsADownloadThatNeverStalls)
{
    UpdateConfig cfg = config;
    cfg.settings.stallSeconds = 1;
    // The trickle sends two bytes every 0.1 s and never reaches the 1 s stall limit, so only the 2
    // s total deadline can end it.
    cfg.settings.totalSeconds = 2;
    Tf_update w({server.url("/trickle")}, cfg);
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(readFile(client()), OldClient);
    EXPECT_FALSE(QFile::exists(temp()));
}

TEST_F(UpdateWindowTest, DownloadForAnotherPlatformIsRefused)
{
    const ReleaseInfo here = builtInRelease();
    // Every platform differs from this build's, including one that only adds a suffix, so the
    // platform must match exactly.
    for (const char *platform : {"windows-x86", "linux-aarch64", "linux-x86_64-debug"}) {
        SCOPED_TRACE(platform);
        ASSERT_NE(here.platform, QLatin1String(platform));
        server.serve("/down/vemoledger.fmy",
                     signExecutable(executableBytes(60000), {here.version, QLatin1String(platform)}, publisherPem()));
        Tf_update w({}, config);
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{MsgRefused});
        EXPECT_EQ(readFile(client()), OldClient);
        EXPECT_FALSE(QFile::exists(temp()));
    }
}

TEST_F(UpdateWindowTest, VersionOlderThanTheLastInstalledIsRefusedTheSameIsNot)
{
    const QString platform = builtInRelease().platform;
    const struct {
        const char *version;
        bool installed;
        const char *recordAfter;
    } steps[] = {
        {"2.0.0", true, "2.0.0"},   // nothing recorded yet: any version
        {"1.9.9", false, "2.0.0"},  // older
        {"1.10", false, "2.0.0"},   // numbers, not letters, are compared
        {"2.0", true, "2.0"},       // the same version again: a repair
        {"2.0.0.1", true, "2.0.0.1"},
        {"10.0.0", true, "10.0.0"},
        {"9.99.99", false, "10.0.0"},
    };
    // Steps run in order against the same folder, so each step's floor is the record left by the
    // step before. "1.10" is refused after "2.0.0" since 1 < 2, and "2.0", equal to "2.0.0", is
    // installed and rewrites the record as "2.0".
    for (const auto &step : steps) {
        SCOPED_TRACE(step.version);
        // The fill byte comes from the version's first character, so executables with different
        // first digits differ.
        const QByteArray exe = executableBytes(60000, step.version[0]);
        server.serve("/down/vemoledger.fmy",
                     signExecutable(exe, {QLatin1String(step.version), platform}, publisherPem()));
        const QByteArray before = readFile(client());
        Tf_update w({}, config);
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{step.installed ? MsgSuccess : MsgRefused});
        EXPECT_EQ(readFile(client()), step.installed ? exe : before);
        EXPECT_EQ(installedVersion(folder), QLatin1String(step.recordAfter));
        EXPECT_FALSE(QFile::exists(temp()));
    }
}

TEST_F(UpdateWindowTest, BuildOlderThanTheToolIsRefusedWhenNothingIsRecorded)
{
    const QString own = builtInRelease().version;
    ASSERT_GT(compareVersions(own, QStringLiteral("0.0.1")), 0);
    const struct {
        QString tool;
        QString version;
        bool installed;
    } cases[] = {
        {UpdateConfig().toolVersion, QStringLiteral("0.0.1"), false}, // this build's own version
        {UpdateConfig().toolVersion, own, true},
        {QStringLiteral("2.1.0"), QStringLiteral("2.0.9"), false},
        {QStringLiteral("2.1.0"), QStringLiteral("1.99"), false},
        {QStringLiteral("2.1.0"), QStringLiteral("2.1"), true}, // the tool's own version: a repair
        {QStringLiteral("2.1.0"), QStringLiteral("2.10.0"), true},
    };
    // Each case resets the client and deletes the record, so only toolVersion sets the floor.
    // "2.0.9" is below "2.1.0" and refused, "2.1" equals it and is installed, and "2.10.0" is
    // above it since 10 > 1.
    for (const auto &c : cases) {
        SCOPED_TRACE((c.tool + u' ' + c.version).toStdString());
        writeFile(client(), OldClient);
        QFile::remove(record());
        const QByteArray exe = executableBytes(60000, 'v');
        serveRelease(exe, c.version);
        UpdateConfig cfg = config;
        cfg.toolVersion = c.tool;
        Tf_update w({}, cfg);
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{c.installed ? MsgSuccess : MsgRefused});
        EXPECT_EQ(readFile(client()), c.installed ? exe : OldClient);
        EXPECT_EQ(installedVersion(folder), c.installed ? c.version : QString());
        EXPECT_FALSE(QFile::exists(temp()));
    }
}

TEST_F(UpdateWindowTest, UnreadableRecordCountsAsTheToolsVersion)
{
    config.toolVersion = QStringLiteral("2.0.0");
    const struct {
        const char *name;
        QByteArray bytes; // a folder when null
    } cases[] = {
        {"a folder", QByteArray()},
        {"not a version", "zwei\n"},
        {"empty", ""},
        {"five numbers", "3.0.0.0.0\n"},
        {"not text", QByteArray::fromHex("fffe33002e30")},
    };
    // In every case the record cannot be read: a folder, non-version text, empty, five parts, or
    // bytes that are not text. The floor then falls back to toolVersion 2.0.0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(client(), OldClient);
        QDir(record()).removeRecursively();
        QFile::remove(record());
        // Clearing the pending folder keeps anything an earlier case left there from setting this
        // case's floor.
        QDir(config.pendingFolder).removeRecursively();
        if (c.bytes.isNull()) {
            ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("vemoledger.version")));
        } else {
            writeFile(record(), c.bytes);
        }

        // 1.5.0 is below the 2.0.0 floor, so it is refused, and the unreadable record is left
        // exactly as it was.
        serveRelease(executableBytes(60000, 'o'), QStringLiteral("1.5.0"));
        {
            Tf_update w({}, config);
            dialogs->clear();
            ASSERT_TRUE(press(w));
            EXPECT_EQ(dialogs->messages(), QStringList{MsgRefused});
            EXPECT_EQ(readFile(client()), OldClient);
            EXPECT_EQ(QFileInfo(record()).isDir(), c.bytes.isNull());
            if (!c.bytes.isNull()) {
                EXPECT_EQ(readFile(record()), c.bytes);
            }
        }

        const QByteArray exe = executableBytes(60000, 'n');
        // 2.0.0 equals the floor, so it is installed.
        serveRelease(exe, QStringLiteral("2.0.0"));
        Tf_update w({}, config);
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{MsgSuccess});
        EXPECT_EQ(readFile(client()), exe);
    }
}

TEST_F(UpdateWindowTest, RecordThatCannotBeWrittenIsLoggedAndWrittenAtTheNextRun)
{
    config.toolVersion = QStringLiteral("1.0.0");
    // A folder that is not empty under the record's name cannot be replaced.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("vemoledger.version/keep")));
    LogCapture log;
    const QByteArray exe = executableBytes(60000, '3');
    serveRelease(exe, QStringLiteral("3.0.0"));
    {
        Tf_update w({}, config);
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{MsgSuccess});
        EXPECT_EQ(w.statusLine->currentMessage(), MsgSuccess);
        EXPECT_EQ(readFile(client()), exe);
        EXPECT_FALSE(QFile::exists(temp()));
    }
    // The failure is logged with the record's file name and the version that could not be written.
    const QStringList logged = log.lines().filter(QStringLiteral("vemoledger.version"));
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged[0].contains(QStringLiteral("3.0.0"))) << logged[0].toStdString();

    // The next run, the record still blocked: the installed version is the floor.
    serveRelease(executableBytes(60000, '2'), QStringLiteral("2.0.0"));
    {
        // 2.0.0 is refused, so the floor is still 3.0.0 even though the record file could not be
        // written.
        Tf_update w({}, config);
        dialogs->clear();
        ASSERT_TRUE(press(w));
        EXPECT_EQ(dialogs->messages(), QStringList{MsgRefused});
        EXPECT_EQ(readFile(client()), exe);
    }

    // The run after that can write it.
    ASSERT_TRUE(QDir(record()).removeRecursively());
    // Building the window is enough to write the record from the pending folder: before any press,
    // installedVersion reads 3.0.0 and the pending folder is empty.
    Tf_update w({}, config);
    EXPECT_EQ(installedVersion(folder), QStringLiteral("3.0.0"));
    EXPECT_TRUE(QDir(config.pendingFolder).isEmpty());
    dialogs->clear();
    ASSERT_TRUE(press(w));
    EXPECT_EQ(dialogs->messages(), QStringList{MsgRefused});
    EXPECT_EQ(readFile(client()), exe);
}

TEST_F(UpdateWindowTest, DownloadIsWrittenToTheTemporaryFileAsItArrives)
{
    const QByteArray exe = executableBytes(8 << 20, 's');
    server.serve("/down/vemoledger.fmy", signWith(exe, publisherPem()));
    qint64 largestSeenOnDisk = 0;
    qint64 total = 0;
    UpgradeRequest request;
    request.url = server.url("/down/vemoledger.fmy");
    request.folder = folder;
    request.publisherKey = publisherKey();
    request.settings = config.settings;
    // 16 MiB lifts the size cap above the 8 MiB executable.
    request.settings.maxBytes = 16 << 20;
    // 8 MiB through a loaded machine: a pause of a second is no stall here.
    request.settings.stallSeconds = 30;
    // Called as bytes arrive; while received is below size, the temporary file's size on disk is
    // sampled, to show that the file grows during the download and not only at its end.
    request.progress = [&](qint64 received, qint64 size) {
        total = size;
        if (received < size) // still arriving
            largestSeenOnDisk = std::max(largestSeenOnDisk, QFileInfo(temp()).size());
    };
    const UpgradeOutcome outcome = runUpgrade(request);
    ASSERT_EQ(outcome.kind, UpgradeOutcome::Installed) << outcome.detail.toStdString();
    EXPECT_GT(largestSeenOnDisk, 0) << "nothing was on disk before the download ended";
    // total is the full size reported, so the largest size seen during the download must fall
    // short of it.
    EXPECT_GT(total, largestSeenOnDisk);
    EXPECT_EQ(readFile(client()), exe);
}
