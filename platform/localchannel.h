#pragma once

// A named local channel between processes of one user: a stream socket in
// the file system (AF_UNIX). Needs Qt Core only.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace vemo {

// True when a server accepts a connection at the path within timeoutMs; the
// connection is closed again at once, without a byte sent.
bool localChannelAnswers(const QString &path, int timeoutMs);

// Connects to the server at the path, sends the message and closes; false
// when no server accepts within timeoutMs or the message cannot be sent.
bool sendToLocalChannel(const QString &path, const QByteArray &message, int timeoutMs);

class LocalChannelServer : public QObject {
    Q_OBJECT
public:
    explicit LocalChannelServer(QObject *parent = nullptr);
    ~LocalChannelServer() override;

    // Replaces whatever is at the path by a socket that only this user may
    // connect to, and listens there. False when that fails.
    bool listen(const QString &path);
    bool isListening() const { return m_fd >= 0; }
    // Stops listening, drops open connections and removes the socket file.
    void close();

signals:
    // Everything one connection sent, once its sender closed it.
    void messageReceived(const QByteArray &message);

private:
    void acceptPending();

    int m_fd = -1;
    QByteArray m_path;
    QObject *m_notifier = nullptr;
};

} // namespace vemo
