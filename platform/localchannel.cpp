/*
 * Carries byte messages between processes of one user over a Unix stream socket in the file
 * system. A client connects, writes the whole message and closes; the server hands on everything
 * that arrived once the sender has closed. LocalChannelServer binds its socket in a temporary
 * folder, renames it onto the target path, and watches the listening descriptor with a notifier.
 * Each readable event accepts every pending connection as a Peer child, which collects bytes until
 * end of stream and then emits messageReceived through the server. Because peers are the server's
 * children, close() drops them all by deleting its children once the notifier is gone.
 */
#include "localchannel.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib> // mkdtemp
#include <cstring>

namespace vemo {

namespace {

// The address is zeroed first, so the copied path is always NUL-terminated; an empty path, or one
// that leaves no room for that terminator in sun_path, is refused.
bool toAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A connected socket, or -1. A server whose queue is full is waited for up
// to timeoutMs (the send time-out bounds a stream connect).
int connectTo(const QString &path, int timeoutMs)
{
    sockaddr_un address;
    if (!toAddress(QFile::encodeName(path), address))
        return -1;
    // The socket stays blocking so that connect waits for a busy server, bounded by the send
    // time-out set below.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // For example, timeoutMs 1500 gives tv_sec 1 and tv_usec 500000.
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    // An interrupted connect is retried; EISCONN on a retry means the first attempt already
    // finished connecting.
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EISCONN) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One accepted connection: collects what arrives until the sender closes.
class Peer : public QObject {
public:
    // The server is the parent, so LocalChannelServer::close() and the server's destructor delete
    // any peer still collecting.
    Peer(int fd, LocalChannelServer *server) : QObject(server), m_fd(fd)
    {
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, server, notifier] {
            if (!readAvailable())
                return;
            // The notifier is disabled before the deferred delete so no further activation fires
            // meanwhile; the data is copied out because m_data dies with this Peer.
            notifier->setEnabled(false);
            const QByteArray message = m_data;
            deleteLater();
            emit server->messageReceived(message);
        });
    }
    ~Peer() override { ::close(m_fd); }

private:
    // False while the sender may still send more.
    bool readAvailable()
    {
        char buffer[4096];
        for (;;) {
            // Reads until the socket is empty; recv returns 0 once the sender has closed.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_data.append(buffer, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            return true; // end of stream or an error: the message is complete
        }
    }

    int m_fd;
    QByteArray m_data;
};

} // namespace

bool localChannelAnswers(const QString &path, int timeoutMs)
{
    const int fd = connectTo(path, timeoutMs);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool sendToLocalChannel(const QString &path, const QByteArray &message, int timeoutMs)
{
    const int fd = connectTo(path, timeoutMs);
    if (fd < 0)
        return false;
    // Sends the remainder until all is out; MSG_NOSIGNAL keeps a vanished reader from raising
    // SIGPIPE, and an error or zero-byte send stops the loop.
    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    ::close(fd);
    // True only when every byte went out; an empty message counts as sent once the connection was
    // accepted.
    return sent == message.size();
}

LocalChannelServer::LocalChannelServer(QObject *parent) : QObject(parent) {}

LocalChannelServer::~LocalChannelServer()
{
    close();
}

bool LocalChannelServer::listen(const QString &path)
{
    // Closing first removes any socket this server already had.
    close();
    const QByteArray target = QFile::encodeName(path);
    sockaddr_un address;
    if (!toAddress(target, address))
        return false;

    // Bound in a fresh private folder beside the target, made user-only and
    // then moved into place, so that the socket is never open to others.
    const qsizetype slash = target.lastIndexOf('/');
    // Example: "/run/app/ch" gives "/run/app/.vemochannel.XXXXXX"; a path without a slash uses the
    // current folder. mkdtemp creates the folder for this user only.
    QByteArray folder = (slash < 0 ? QByteArray(".") : target.left(slash)) + "/.vemochannel.XXXXXX";
    if (!::mkdtemp(folder.data()))
        return false;
    const QByteArray bound = folder + "/s";
    sockaddr_un boundAddress;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The chain stops at the first failing step; rename replaces whatever is at the target in one
    // step.
    const bool ok = fd >= 0 && toAddress(bound, boundAddress)
                    && ::bind(fd, reinterpret_cast<const sockaddr *>(&boundAddress), sizeof boundAddress) == 0
                    && ::chmod(bound.constData(), 0600) == 0 && ::listen(fd, 16) == 0
                    && ::rename(bound.constData(), target.constData()) == 0;
    ::unlink(bound.constData());
    ::rmdir(folder.constData());
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = target;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LocalChannelServer::acceptPending);
    m_notifier = notifier;
    return true;
}

void LocalChannelServer::close()
{
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    // The notifier, also a child, was deleted above, so only Peer objects remain to delete.
    const QObjectList peers = children(); // nothing but connections is left
    qDeleteAll(peers);
    struct stat named {};
    // The path is removed only while it is still a socket, so a file that took its place is left
    // alone.
    if (::lstat(m_path.constData(), &named) == 0 && S_ISSOCK(named.st_mode))
        ::unlink(m_path.constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void LocalChannelServer::acceptPending()
{
    for (;;) {
        // The listening socket is non-blocking, so the loop drains every pending connection and
        // ends at EAGAIN.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none left
        }
        new Peer(fd, this);
    }
}

} // namespace vemo
