#pragma once

// Single-instance guard: one running copy per executable name and user.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ChannelLock;
namespace vemo {
class LocalChannelServer;
}

// Called in the first copy with the parameters that a later copy sends.
using TOnOtherInstance = std::function<void(QObject *sender, int count, const QStringList &params)>;

class TUniqueInstance : public QObject {
    Q_OBJECT
public:
    explicit TUniqueInstance(QObject *owner = nullptr);
    ~TUniqueInstance() override;

    // The guard acts only when set.
    bool Enabled = false;
    // Name part of the server id; empty means the executable's file name.
    QString Identifier;
    // Kept for the messaging part; the channel's socket notifications take
    // the place of a polling timer.
    int UpdateInterval = 1000;
    TOnOtherInstance OnOtherInstance;

    // The guard's check. When another copy holds the id, records it and,
    // when OnOtherInstance is set, sends it the parameters.
    void start(const QStringList &params = QStringList());

    bool priorInstanceRunning() const { return FPriorInstanceRunning; }
    // "tuniqueinstance_" + Identifier or the executable's file name.
    QString serverId() const;
    // Folder of the socket and its lock file (per user).
    static QString channelFolder();

private:
    void receive(const QByteArray &message);
    void sendToPrior(const QString &socketPath, const QStringList &params);

    bool FPriorInstanceRunning = false;
    std::unique_ptr<ChannelLock> m_lock;
    vemo::LocalChannelServer *m_server = nullptr;
};

// Start-up guard of the program: false when another copy of this executable
// runs (the caller then ends without entering its message loop). The guard of
// the first copy is kept until the application object is destroyed.
bool EnsureSingleInstance();
