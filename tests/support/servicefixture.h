#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vemo::test {

// One reply of the service as the fixture saw it.
struct HttpReply {
    bool ok = false;        // an HTTP reply arrived
    long status = 0;        // its HTTP status
    QByteArray body;        // its body, unchanged
    QByteArray headers;     // its status and header lines as received
    QString error;          // transport error text when !ok
};

// A vemoservice started for one test on a free loopback port, over a fresh
// temporary data folder. Stopped (SIGTERM, then kill) by the destructor.
class ServiceProcess {
public:
    explicit ServiceProcess(QStringList extraArgs = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    QString apiUrl() const;   // http://127.0.0.1:PORT/api
    QString baseUrl() const;  // http://127.0.0.1:PORT
    QString dataDir() const;
    // The service's process id.
    qint64 pid() const;

    // Stops the service and starts it again over the same data folder, with
    // the same options, these further "NAME=value" environment settings and
    // options for this run; true once it listens.
    bool restart(const QStringList &environment = {}, const QStringList &extraArgs = {});
    // Waits for the service to end by itself (as a test hook makes it);
    // true when it has.
    bool waitForEnd();
    // Stops the service (SIGTERM, then kill), as the destructor does.
    void stop();

    // The file in which the service keeps the bytes of the picture stored
    // at the object path ("<account>/<name>"); empty when there is none.
    QString pictureFile(const QString &xfile) const;

    // Runs the binary once with --create-admin over the same data folder.
    bool createAdmin(const QString &user, const QString &password);

    // Everything the service (and the last createAdmin) printed so far.
    QString lastOutput() const;

    // Posts "name=value" fields to /api with "sign" added; returns the body.
    QByteArray post(const QStringList &fields) const;
    // Posts the fields exactly as given (no "sign" added).
    QByteArray postUnsigned(const QStringList &fields) const;
    // Posts a raw body to /api with the given content type.
    HttpReply postRaw(const QByteArray &body,
                      const QByteArray &contentType = "application/x-www-form-urlencoded") const;
    // GET of a path below baseUrl(), such as "/down/vemoledger.fmy".
    HttpReply get(const QString &path) const;
    // Any method on a path below baseUrl(), with an Authorization header
    // unless empty; the body goes with PUT and POST.
    HttpReply send(const char *method, const QString &path, const QByteArray &body = {},
                   const QByteArray &authorization = {}) const;

private:
    void start(const QStringList &environment, const QStringList &extraArgs);
    void readOutput() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_args;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    mutable QString m_output;
};

// The fields with "sign=" (vemo::signDigest over them) appended.
QStringList signFields(const QStringList &fields);

// application/x-www-form-urlencoded body of the lines in list order, made
// by the client's own encoder (vemo::formEncode).
QByteArray encodeForm(const QStringList &lines);

// Path of the vemoservice binary (empty when it is not part of the build).
QString serviceBinary();

} // namespace vemo::test
