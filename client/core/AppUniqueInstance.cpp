#include "AppUniqueInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectWaitMs = 1000;

// True when a live server accepts a connection on the path.
bool serverAnswers(const QString &socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool up = probe.waitForConnected(kConnectWaitMs);
    probe.abort();
    return up;
}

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
    if (m_lock)
        m_lock->unlock();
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

    // The lock decides who owns the id: a lock left by a killed copy is stale
    // (its process is gone) and is taken over; the socket file such a copy
    // left behind is removed once the lock is ours.
    auto lock = std::make_unique<QLockFile>(socketPath + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    bool other = false;
    if (lock->tryLock(0)) {
        // Belt and braces: a live server without the lock still counts.
        other = serverAnswers(socketPath);
        if (other)
            lock->unlock();
    } else if (lock->error() == QLockFile::LockFailedError) {
        other = true;
    } else {
        // The lock cannot be written at all: fall back on the socket alone.
        lock.reset();
        other = serverAnswers(socketPath);
    }

    if (other) {
        FPriorInstanceRunning = true;
        if (OnOtherInstance)
            sendToPrior(socketPath, params);
        return;
    }

    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(socketPath))
        connect(m_server, &QLocalServer::newConnection, this, &TUniqueInstance::receive);
    m_lock = std::move(lock);
}

// Message: the parameter count on the first line, then each parameter
// followed by a carriage return.
void TUniqueInstance::sendToPrior(const QString &socketPath, const QStringList &params)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectWaitMs))
        return;
    QByteArray message = QByteArray::number(params.size()) + '\n';
    for (const QString &p : params)
        message += p.toUtf8() + '\r';
    socket.write(message);
    socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectWaitMs);
}

void TUniqueInstance::receive()
{
    struct Pending {
        QByteArray data;
        bool done = false;
    };
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto pending = std::make_shared<Pending>();
        auto finish = [this, socket, pending] {
            if (pending->done)
                return;
            pending->done = true;
            pending->data += socket->readAll();
            socket->deleteLater();
            const int nl = pending->data.indexOf('\n');
            bool ok = false;
            const int count = nl < 0 ? 0 : pending->data.left(nl).toInt(&ok);
            if (!ok || count < 0 || !OnOtherInstance)
                return;
            const QStringList parts = QString::fromUtf8(pending->data.mid(nl + 1)).split(QLatin1Char('\r'));
            QStringList params;
            for (int i = 0; i < count; ++i)
                params << (i < parts.size() ? parts.at(i) : QString());
            OnOtherInstance(this, count, params);
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, pending] { pending->data += socket->readAll(); });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        if (socket->state() != QLocalSocket::ConnectedState)
            finish();
    }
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
