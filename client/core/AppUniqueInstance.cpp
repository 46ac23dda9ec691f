#include "AppUniqueInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "localchannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kConnectWaitMs = 1000;

// True when a live server accepts a connection on the path.
bool serverAnswers(const QString &socketPath)
{
    return vemo::localChannelAnswers(socketPath, kConnectWaitMs);
}

} // namespace

// An exclusive lock on a file, held by an open descriptor: the kernel drops
// it when the process ends, however it ends, so a killed copy leaves no
// stale lock. Nothing is written or synced.
class ChannelLock {
public:
    enum Result { Taken, HeldElsewhere, Unavailable };

    explicit ChannelLock(const QString &path) : m_path(QFile::encodeName(path)) {}
    ~ChannelLock()
    {
        if (m_fd >= 0) {
            ::unlink(m_path.constData()); // while still held
            ::close(m_fd);
        }
    }
    ChannelLock(const ChannelLock &) = delete;
    ChannelLock &operator=(const ChannelLock &) = delete;

    Result take()
    {
        // A copy that ends removes the file while it holds the lock: a lock
        // won on a file no longer at the path is tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return Unavailable;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                return error == EWOULDBLOCK ? HeldElsewhere : Unavailable;
            }
            struct stat held {}, named {};
            if (::fstat(fd, &held) == 0 && ::stat(m_path.constData(), &named) == 0 && held.st_dev == named.st_dev
                && held.st_ino == named.st_ino) {
                m_fd = fd;
                return Taken;
            }
            ::close(fd);
        }
        return Unavailable;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

namespace {

TUniqueInstance *keptGuard = nullptr;

void freeKeptGuard()
{
    delete keptGuard;
    keptGuard = nullptr;
}

} // namespace

TUniqueInstance::TUniqueInstance(QObject *owner) : QObject(owner)
{
    UpdateInterval = 1000;
}

TUniqueInstance::~TUniqueInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
    m_lock.reset();
}

QString TUniqueInstance::serverId() const
{
    const QString name = Identifier.isEmpty()
                             ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                             : Identifier;
    return QStringLiteral("tuniqueinstance_") + name;
}

QString TUniqueInstance::channelFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
    // No session runtime folder: a private one of this user in the temp folder.
    const uid_t uid = ::getuid();
    const QString folder = QDir::tempPath() + QStringLiteral("/vemo-runtime-") + QString::number(uid);
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
        && (st.st_mode & 0077) == 0)
        return folder;
    return QDir::tempPath();
}

void TUniqueInstance::start(const QStringList &params)
{
    if (!Enabled)
        return;
    if (m_server && m_server->isListening())
        return; // this process already holds its server

    const QString socketPath = QDir(channelFolder()).filePath(serverId());

    // The lock decides who owns the id; the socket file a killed copy left
    // behind is removed once the lock is ours.
    auto lock = std::make_unique<ChannelLock>(socketPath + QStringLiteral(".lock"));
    bool other = false;
    switch (lock->take()) {
    case ChannelLock::Taken:
        // Belt and braces: a live server without the lock still counts.
        other = serverAnswers(socketPath);
        if (other)
            lock.reset();
        break;
    case ChannelLock::HeldElsewhere:
        other = true;
        lock.reset();
        break;
    case ChannelLock::Unavailable:
        // The lock cannot be had at all: fall back on the socket alone.
        lock.reset();
        other = serverAnswers(socketPath);
        break;
    }

    if (other) {
        FPriorInstanceRunning = true;
        if (OnOtherInstance)
            sendToPrior(socketPath, params);
        return;
    }

    // Whatever a killed copy left at the path is replaced.
    m_server = new vemo::LocalChannelServer(this);
    if (m_server->listen(socketPath))
        connect(m_server, &vemo::LocalChannelServer::messageReceived, this, &TUniqueInstance::receive);
    m_lock = std::move(lock);
}

// Message: the parameter count on the first line, then each parameter
// followed by a carriage return.
void TUniqueInstance::sendToPrior(const QString &socketPath, const QStringList &params)
{
    QByteArray message = QByteArray::number(params.size()) + '\n';
    for (const QString &p : params)
        message += p.toUtf8() + '\r';
    vemo::sendToLocalChannel(socketPath, message, kConnectWaitMs);
}

void TUniqueInstance::receive(const QByteArray &message)
{
    const int nl = message.indexOf('\n');
    bool ok = false;
    const int count = nl < 0 ? 0 : message.left(nl).toInt(&ok);
    if (!ok || count < 0 || !OnOtherInstance)
        return;
    const QStringList parts = QString::fromUtf8(message.mid(nl + 1)).split(QLatin1Char('\r'));
    QStringList params;
    for (int i = 0; i < count; ++i)
        params << (i < parts.size() ? parts.at(i) : QString());
    OnOtherInstance(this, count, params);
}

bool EnsureSingleInstance()
{
    if (keptGuard)
        return true;
    auto *guard = new TUniqueInstance(nullptr);
    if (!guard->Enabled)
        guard->Enabled = true;
    guard->start(QStringList());
    if (guard->priorInstanceRunning()) {
        delete guard;
        return false;
    }
    // Kept for the whole run; closed with the application object.
    keptGuard = guard;
    qAddPostRoutine(freeKeptGuard);
    return true;
}
